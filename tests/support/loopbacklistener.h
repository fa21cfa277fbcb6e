#pragma once

// A listening TCP socket on 127.0.0.1 at a port the system chose, for a
// test's stand-in between the code under test and the server: its
// descriptor, and the port in nPort; -1 (with a test failure) when there is
// none.
int ListenOnLoopback(unsigned& nPort);
