/* The soak's outside masters: N libmodbus TCP clients, one thread and one connection
 * each, reading holding registers 0..COUNT-1 every INTERVAL_MS (0: as fast as one
 * request in flight allows) until SECONDS have passed. Every pair of registers is a
 * big-endian float32 that the slave's simulation keeps within [MIN, MAX]; a read whose
 * values fall outside counts as a bad answer.
 *
 *   soak_masters PORT MASTERS SECONDS INTERVAL_MS COUNT MIN MAX
 *
 * Once a second, and once at the end, it prints one line of running totals:
 *   t SECONDS ok N bad N timeouts N exceptions N failed N reconnects N max_us N
 * (failed: reads that lost the connection or got an answer not matching the request, and
 * connections that could not be opened; reconnects: tries to open a lost one again;
 * max_us: the slowest answer since the previous line). Response time-out 5 s. */
#include <errno.h>
#include <math.h>
#include <modbus.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int g_port, g_count, g_interval_ms;
static double g_seconds, g_min, g_max;
static struct timespec g_start;
static atomic_ullong g_ok, g_bad, g_timeouts, g_exceptions, g_failed, g_reconnects;
static atomic_ullong g_max_us;
static atomic_int g_connected;

static double since_start(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - g_start.tv_sec) + (double)(now.tv_nsec - g_start.tv_nsec) / 1e9;
}

static void sleep_until(double t) {
    struct timespec at = g_start;
    double whole = floor(t);
    at.tv_sec += (time_t)whole;
    at.tv_nsec += (long)((t - whole) * 1e9);
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL) == EINTR) {
    }
}

static void note_latency(double seconds) {
    unsigned long long us = (unsigned long long)(seconds * 1e6);
    unsigned long long seen = atomic_load(&g_max_us);
    while (us > seen && !atomic_compare_exchange_weak(&g_max_us, &seen, us)) {
    }
}

static int values_in_range(const uint16_t* regs) {
    for (int i = 0; i + 1 < g_count; i += 2) {
        uint32_t bits = ((uint32_t)regs[i] << 16) | regs[i + 1];
        float v;
        memcpy(&v, &bits, sizeof v);
        if (!(v >= g_min && v <= g_max)) return 0;
    }
    return 1;
}

static modbus_t* open_master(void) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", g_port);
    if (!ctx) return NULL;
    modbus_set_response_timeout(ctx, 5, 0);
    modbus_set_slave(ctx, 1);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        return NULL;
    }
    return ctx;
}

static void* master(void* arg) {
    (void)arg;
    uint16_t regs[125];
    modbus_t* ctx = open_master();
    if (ctx) atomic_fetch_add(&g_connected, 1);
    else atomic_fetch_add(&g_failed, 1);
    double next = since_start();
    while (since_start() < g_seconds) {
        if (!ctx) {
            /* A lost connection is opened again after a pause; each try is counted, and a
             * try that fails is a failure too. */
            sleep_until(since_start() + 0.1);
            ctx = open_master();
            atomic_fetch_add(&g_reconnects, 1);
            if (!ctx) {
                atomic_fetch_add(&g_failed, 1);
                continue;
            }
        }
        const double t0 = since_start();
        const int n = modbus_read_registers(ctx, 0, g_count, regs);
        const int err = errno;
        note_latency(since_start() - t0);
        if (n == g_count) {
            atomic_fetch_add(values_in_range(regs) ? &g_ok : &g_bad, 1);
        } else if (n >= 0) {
            atomic_fetch_add(&g_bad, 1);
        } else if (err == ETIMEDOUT) {
            atomic_fetch_add(&g_timeouts, 1);
            modbus_flush(ctx);
        } else if (err > MODBUS_ENOBASE && err <= EMBXGTAR) {
            atomic_fetch_add(&g_exceptions, 1);
        } else {
            /* Reset, closed, or an answer that does not match the request. */
            atomic_fetch_add(&g_failed, 1);
            modbus_close(ctx);
            modbus_free(ctx);
            ctx = NULL;
        }
        if (g_interval_ms > 0) {
            next += g_interval_ms / 1000.0;
            const double now = since_start();
            if (next < now) next = now; /* behind: no burst to catch up */
            sleep_until(next);
        }
    }
    if (ctx) {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    return NULL;
}

static void print_totals(void) {
    printf("t %.1f ok %llu bad %llu timeouts %llu exceptions %llu failed %llu reconnects %llu max_us %llu\n",
           since_start(), atomic_load(&g_ok), atomic_load(&g_bad), atomic_load(&g_timeouts),
           atomic_load(&g_exceptions), atomic_load(&g_failed), atomic_load(&g_reconnects),
           atomic_exchange(&g_max_us, 0));
    fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc != 8) {
        fprintf(stderr, "usage: %s PORT MASTERS SECONDS INTERVAL_MS COUNT MIN MAX\n", argv[0]);
        return 2;
    }
    g_port = atoi(argv[1]);
    const int masters = atoi(argv[2]);
    g_seconds = atof(argv[3]);
    g_interval_ms = atoi(argv[4]);
    g_count = atoi(argv[5]);
    g_min = atof(argv[6]);
    g_max = atof(argv[7]);
    if (masters < 1 || masters > 1024 || g_count < 2 || g_count > 125) return 2;
    clock_gettime(CLOCK_MONOTONIC, &g_start);

    pthread_t* threads = calloc((size_t)masters, sizeof *threads);
    if (!threads) return 1;
    for (int i = 0; i < masters; ++i) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        if (pthread_create(&threads[i], &attr, master, NULL) != 0) return 1;
        pthread_attr_destroy(&attr);
    }
    for (double t = 1; t < g_seconds; t += 1) {
        sleep_until(t);
        print_totals();
    }
    for (int i = 0; i < masters; ++i) pthread_join(threads[i], NULL);
    printf("connected %d of %d\n", atomic_load(&g_connected), masters);
    print_totals();
    free(threads);
    return 0;
}
