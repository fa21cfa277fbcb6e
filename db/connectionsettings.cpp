/*
 * Keeps one settings object, made on first use and shared by reference.
 */
#include "db/connectionsettings.h"

ConnectionSettings& GetConnectionSettings()
{
    static ConnectionSettings settings;
    return settings;
}
