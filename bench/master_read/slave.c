/* A minimal Modbus TCP slave on libmodbus for the master benchmark: 127.0.0.1, a port
 * the system picks (printed as "listening PORT"), any number of connections served
 * from one select() loop (every unit id answered), 4000 each of coils, holding and
 * input registers. Float32 values 1.0, 2.0, ... lie at 2999, 3001, ... (big word
 * order) and at 3200, 3202, ... (little: low word first); input register 200 + i holds
 * i + 1, coil 100 + i is on for even i. Ends when stdin closes or after 10 minutes. */
#include <errno.h>
#include <modbus.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

int main(void) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t* map = modbus_mapping_new(4000, 0, 4000, 4000);
    if (!ctx || !map) return 1;
    for (int i = 0; i < 64; ++i) {
        const float v = (float)(i + 1);
        uint32_t bits;
        memcpy(&bits, &v, sizeof bits);
        map->tab_registers[2999 + 2 * i] = (uint16_t)(bits >> 16);
        map->tab_registers[3000 + 2 * i] = (uint16_t)bits;
        map->tab_registers[3200 + 2 * i] = (uint16_t)bits;
        map->tab_registers[3201 + 2 * i] = (uint16_t)(bits >> 16);
        map->tab_input_registers[200 + i] = (uint16_t)(i + 1);
        map->tab_bits[100 + i] = (i % 2 == 0);
    }

    int server = modbus_tcp_listen(ctx, 16);
    if (server < 0) {
        fprintf(stderr, "listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    struct sockaddr_in addr;
    socklen_t len = sizeof addr;
    getsockname(server, (struct sockaddr*)&addr, &len);
    printf("listening %d\n", ntohs(addr.sin_port));
    fflush(stdout);

    fd_set all;
    FD_ZERO(&all);
    FD_SET(server, &all);
    FD_SET(0, &all);
    int top = server;
    const time_t end = time(NULL) + 600;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    while (time(NULL) < end) {
        fd_set ready = all;
        struct timeval tv = {1, 0};
        if (select(top + 1, &ready, NULL, NULL, &tv) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (FD_ISSET(0, &ready)) {
            char b[64];
            if (read(0, b, sizeof b) <= 0) break;
        }
        for (int fd = 1; fd <= top; ++fd) {
            if (!FD_ISSET(fd, &ready)) continue;
            if (fd == server) {
                int c = accept(server, NULL, NULL);
                if (c >= 0) {
                    FD_SET(c, &all);
                    if (c > top) top = c;
                }
                continue;
            }
            modbus_set_socket(ctx, fd);
            int n = modbus_receive(ctx, query);
            if (n > 0) {
                modbus_reply(ctx, query, n, map);
            } else if (n < 0) {
                close(fd);
                FD_CLR(fd, &all);
            }
        }
    }
    modbus_mapping_free(map);
    modbus_free(ctx);
    return 0;
}
