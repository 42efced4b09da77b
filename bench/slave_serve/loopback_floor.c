/* The floor of the slave benchmark: the least a Modbus TCP server on this loopback can
 * do per request, so the other servers' figures can be read against the cost of the
 * sockets alone. One thread, one level-triggered epoll set over the listening socket and
 * every connection; a readable connection gets one recv, and every whole frame in it one
 * fixed valid reply (its transaction and unit ids, function 3, as many zero words as it
 * asked for; exception 01 for any other function), all of them in one send. No data
 * model, no checks beyond the frame length, no log.
 *
 * Listens on 127.0.0.1 at a port the system picks and prints "listening PORT"; ends when
 * stdin closes. */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

/* A reply is at most 259 bytes for the smallest frame of 8. */
enum { kBuffer = 4096 };

struct connection {
    int fd;
    size_t have;
    uint8_t in[kBuffer];
    uint8_t out[kBuffer / 8 * 259];
};

/* Answers every whole frame at the start of c->in; returns the bytes consumed, or -1 for a
 * frame no server would take (the connection is then closed). */
static long answer(struct connection* c, size_t* out_size) {
    size_t pos = 0;
    while (c->have - pos >= 8) {
        const uint8_t* f = c->in + pos;
        const size_t length = (size_t)(f[4] << 8 | f[5]);
        if (length < 2 || length > 254) return -1;
        if (c->have - pos < 6 + length) break;
        uint8_t* r = c->out + *out_size;
        memcpy(r, f, 4); /* transaction and protocol ids */
        r[6] = f[6];
        const unsigned quantity = length >= 6 ? (unsigned)(f[10] << 8 | f[11]) : 0;
        if (f[7] == 3 && quantity >= 1 && quantity <= 125) {
            const unsigned bytes = 2 * quantity;
            r[4] = (uint8_t)((bytes + 3) >> 8);
            r[5] = (uint8_t)(bytes + 3);
            r[7] = 3;
            r[8] = (uint8_t)bytes;
            memset(r + 9, 0, bytes);
            *out_size += 9 + bytes;
        } else {
            r[4] = 0;
            r[5] = 3;
            r[7] = (uint8_t)(f[7] | 0x80);
            r[8] = 1;
            *out_size += 9;
        }
        pos += 6 + length;
    }
    return (long)pos;
}

int main(void) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t len = sizeof addr;
    if (server < 0 || bind(server, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(server, 128) != 0 ||
        getsockname(server, (struct sockaddr*)&addr, &len) != 0) {
        perror("listen");
        return 1;
    }
    printf("listening %u\n", (unsigned)ntohs(addr.sin_port));
    fflush(stdout);

    const int ep = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event ev = {.events = EPOLLIN};
    ev.data.ptr = NULL; /* stdin */
    epoll_ctl(ep, EPOLL_CTL_ADD, 0, &ev);
    static struct connection listening;
    listening.fd = server;
    ev.data.ptr = &listening;
    epoll_ctl(ep, EPOLL_CTL_ADD, server, &ev);

    struct epoll_event ready[64];
    for (;;) {
        const int n = epoll_wait(ep, ready, 64, -1);
        if (n < 0 && errno != EINTR) return 1;
        for (int i = 0; i < n; ++i) {
            struct connection* c = ready[i].data.ptr;
            if (!c) {
                char buf[64];
                if (read(0, buf, sizeof buf) <= 0) return 0;
            } else if (c == &listening) {
                const int fd = accept4(server, NULL, NULL, SOCK_CLOEXEC);
                if (fd < 0) continue;
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                struct connection* fresh = calloc(1, sizeof *fresh);
                fresh->fd = fd;
                ev.data.ptr = fresh;
                epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
            } else {
                const ssize_t got = recv(c->fd, c->in + c->have, sizeof c->in - c->have, 0);
                size_t out_size = 0;
                long used = -1;
                if (got > 0) {
                    c->have += (size_t)got;
                    used = answer(c, &out_size);
                }
                if (out_size > 0 && send(c->fd, c->out, out_size, MSG_NOSIGNAL) != (ssize_t)out_size) used = -1;
                if (used < 0) {
                    close(c->fd); /* leaves the epoll set with it */
                    free(c);
                    continue;
                }
                memmove(c->in, c->in + used, c->have - (size_t)used);
                c->have -= (size_t)used;
            }
        }
    }
}
