/* The raw round trip that the master's command path is measured against: libmodbus's
 * modbus_read_registers in a loop, one request in flight, on one connection.
 *   raw_client PORT CALLS
 * prints "calls N seconds S calls_per_s R median_us M" on stdout. */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int cmp(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int port = atoi(argv[1]);
    const int calls = atoi(argv[2]);
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0) {
        fprintf(stderr, "connect: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(ctx, 5, 0);
    uint16_t regs[36];
    for (int i = 0; i < calls / 10; ++i) modbus_read_registers(ctx, 2999, 36, regs);  /* warm-up */

    double* lat = malloc(sizeof(double) * calls);
    const double start = now_us();
    for (int i = 0; i < calls; ++i) {
        const double t0 = now_us();
        if (modbus_read_registers(ctx, 2999, 36, regs) != 36) {
            fprintf(stderr, "read: %s\n", modbus_strerror(errno));
            return 1;
        }
        lat[i] = now_us() - t0;
    }
    const double seconds = (now_us() - start) / 1e6;
    if (regs[0] != 0x3F80 || regs[1] != 0) { /* 1.0f, high word first */
        fprintf(stderr, "unexpected value\n");
        return 1;
    }
    qsort(lat, calls, sizeof(double), cmp);
    printf("calls %d seconds %.3f calls_per_s %.0f median_us %.1f\n", calls, seconds, calls / seconds, lat[calls / 2]);
    free(lat);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
