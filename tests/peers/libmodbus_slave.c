/* libmodbus's own slave, the reference for our slave's answers and for the slave
 * benchmark: one select() loop over the listening socket and every connection, each
 * readable connection served with modbus_receive and modbus_reply from one mapping of N
 * coils, discrete inputs, holding and input registers (N the first argument, default
 * 200; register i holds i). Listens on 127.0.0.1 at a port the system picks and prints
 * "listening PORT"; ends when stdin closes. */
#include <errno.h>
#include <modbus.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const int registers = argc > 1 ? atoi(argv[1]) : 200;
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t* map = modbus_mapping_new(registers, registers, registers, registers);
    if (!ctx || !map) return 1;
    for (int i = 0; i < registers; ++i) map->tab_registers[i] = map->tab_input_registers[i] = (uint16_t)i;

    const int server = modbus_tcp_listen(ctx, 128);
    if (server < 0) {
        fprintf(stderr, "listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    struct sockaddr_in addr;
    socklen_t len = sizeof addr;
    getsockname(server, (struct sockaddr*)&addr, &len);
    printf("listening %u\n", (unsigned)ntohs(addr.sin_port));
    fflush(stdout);

    fd_set all;
    FD_ZERO(&all);
    FD_SET(0, &all);
    FD_SET(server, &all);
    int fd_max = server;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        fd_set ready = all;
        if (select(fd_max + 1, &ready, NULL, NULL, NULL) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (int fd = 0; fd <= fd_max; ++fd) {
            if (!FD_ISSET(fd, &ready)) continue;
            if (fd == 0) {
                char buf[64];
                if (read(0, buf, sizeof buf) <= 0) return 0;
            } else if (fd == server) {
                const int c = accept(server, NULL, NULL);
                if (c < 0) continue;
                FD_SET(c, &all);
                if (c > fd_max) fd_max = c;
            } else {
                modbus_set_socket(ctx, fd);
                const int n = modbus_receive(ctx, query);
                if (n > 0) {
                    modbus_reply(ctx, query, n, map);
                } else if (n == -1) {
                    close(fd);
                    FD_CLR(fd, &all);
                }
            }
        }
    }
}
