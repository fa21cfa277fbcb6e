#pragma once

#include <string>

// Credentials and port of the connections the program makes. The user and
// password are the defaults: the [client] and [tolmarin] groups of the option
// files the client library reads when it connects take precedence.
struct ConnectionSettings
{
    std::string user = "root";
    std::string password;
    // When set, the port of every connection, whatever the option files say;
    // 0 leaves it to them (and then to the library's default, 3306). Only a
    // TCP connection uses it.
    unsigned int port = 0;
    // When set, the one option file read (as a client's --defaults-file);
    // otherwise the standard ones.
    std::string optionFile;
    // How long a save or a restore waits for a table lock before it gives up.
    unsigned int lockWaitSeconds = 60;
    // How many connections a save or a restore may use at once; 0 lets it
    // choose from the machine's cores and the tables.
    unsigned int maxConnections = 0;
    // How long the first connection of a command waits for the server's
    // greeting: a server that is stopped or hung would otherwise hold the
    // window and the nightly save for ever. An option file's connect_timeout
    // wins over it.
    unsigned int connectSeconds = 30;
    // How long a further connection of a save or a restore waits for the
    // server's greeting before its work is left to the others: a server can
    // leave a new connection unanswered for minutes, and the others would
    // wait for it all that time.
    unsigned int furtherConnectSeconds = 5;
};

ConnectionSettings& GetConnectionSettings();
