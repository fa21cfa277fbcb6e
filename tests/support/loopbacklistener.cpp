/*
 * Opens a TCP socket that listens on the loopback address only and reports its port; the caller
 * closes the descriptor.
 */
#include "tests/support/loopbacklistener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int ListenOnLoopback(unsigned& nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    // The zeroed address asks for port 0, so bind picks a free one, and getsockname can tell it
    // only afterwards.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), nLength) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        ADD_FAILURE() << "no listening socket";
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    nPort = ntohs(address.sin_port);
    return fd;
}
