/*
 * Runs the tests under one QApplication, which must exist before a widget is made.
 */
#include "platform/framework/qttranslations.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    InstallQtTranslations();
    return RUN_ALL_TESTS();
}
