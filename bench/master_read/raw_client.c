/* The raw round trip that the master's command path is measured against: libmodbus's
 * modbus_read_registers in a loop, one request in flight, on one connection.
 *   raw_client PORT CALLS [mixed]
 * prints "calls N seconds S calls_per_s R median_us M" on stdout. With "mixed" a call
 * is the four requests of the mixed case, one after another: 12 holding registers at
 * 3200, 6 input registers at 200, 6 coils at 100, 12 holding registers at 2999. */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

/* One call: true when every request brought all it asked for. The read at 2999 comes
 * last, so that regs ends up holding its registers, the ones the caller checks. */
static int one_call(modbus_t* ctx, int mixed, uint16_t* regs) {
    if (!mixed) return modbus_read_registers(ctx, 2999, 36, regs) == 36;
    uint16_t other[12];
    uint8_t bits[6];
    return modbus_read_registers(ctx, 3200, 12, other) == 12 && modbus_read_input_registers(ctx, 200, 6, other) == 6 &&
           modbus_read_bits(ctx, 100, 6, bits) == 6 && modbus_read_registers(ctx, 2999, 12, regs) == 12;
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
    const int mixed = argc > 3 && strcmp(argv[3], "mixed") == 0;
    uint16_t regs[36];
    for (int i = 0; i < calls / 10; ++i) one_call(ctx, mixed, regs);  /* warm-up */

    double* lat = malloc(sizeof(double) * calls);
    const double start = now_us();
    for (int i = 0; i < calls; ++i) {
        const double t0 = now_us();
        if (!one_call(ctx, mixed, regs)) {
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
