#pragma once

#include "db/mysqlconnection.h"

#include <memory>
#include <string_view>

// The save's own statements go to the server with their exact bytes, so that
// a name holding a backslash reaches it unchanged.
std::unique_ptr<CMySQLResult> QuerySent(CMySQLConnection& connection, std::string_view statement,
                                        CMySQLConnection::EResultMode mode = CMySQLConnection::EResultMode::Stored);

// For statements without a result set: true when the server took it.
bool ExecuteSent(CMySQLConnection& connection, std::string_view statement);
