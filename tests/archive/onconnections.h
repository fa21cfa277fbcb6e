#pragma once

#include <cstddef>
#include <string>

class CMySQLConnection;
class CProgressSink;

// A save or a restore held to at most nConnections connections; the setting
// goes back afterwards.
bool SaveOn(unsigned nConnections, const std::string& strDatabase, const std::string& strFile,
            CProgressSink* pProgress = nullptr);
bool RestoreOn(unsigned nConnections, const std::string& strDatabase, CProgressSink* pProgress = nullptr,
               const std::string& strFile = "morkhal_recs.sqb");

// The key ranges a save on several connections would read the table in.
std::size_t RangesOf(CMySQLConnection& connection, const std::string& strTable);
