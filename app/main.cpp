#include "platform/framework/winapp.h"

int main(int argc, char* argv[])
{
    return AfxWinMain(argc, argv);
}
