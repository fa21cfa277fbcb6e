// Registered for every test executable that needs no server. Its code could
// still open a connection by mistake, which would then read the standard
// option files and reach the machine's own server: here every connection
// fails at once, on an option file that does not exist or on port 1.
#include "db/connectionsettings.h"

#include <gtest/gtest.h>

namespace {

class CNoServerEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        ConnectionSettings& settings = GetConnectionSettings();
        settings.optionFile = "/nonexistent/tolmarin-tests-without-a-server.cnf";
        settings.port = 1;
    }
};

[[maybe_unused]] testing::Environment* const s_pEnvironment =
    testing::AddGlobalTestEnvironment(new CNoServerEnvironment);

}  // namespace
