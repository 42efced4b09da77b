/* An external Modbus TCP master at a fixed request rate, on libmodbus:
 *
 *     fixed_rate_master PORT RATE SECONDS [CONNECTIONS]
 *
 * Reads 10 holding registers from address 0 of 127.0.0.1:PORT, RATE requests per second
 * in all for SECONDS, spread evenly over CONNECTIONS connections (default 4), each with
 * one request in flight. Every connection keeps its own schedule of send times; a
 * request that is late goes out at once, so the count is RATE x SECONDS whenever the
 * slave keeps up on average. Prints one JSON line: requests sent, answered, failed, the
 * rate reached, the answer latency p50/p99 and the longest lag behind the schedule.
 */
#include <errno.h>
#include <modbus.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct worker {
    int port;
    double interval_s; /* between this connection's requests */
    double phase_s;    /* offset of its first request */
    long requests;
    struct timespec start;
    long ok, failed;
    double max_lag_s;
    float *latency_us; /* one per answered request */
    const char *error;
};

static double seconds_between(const struct timespec *a, const struct timespec *b) {
    return (double)(b->tv_sec - a->tv_sec) + (double)(b->tv_nsec - a->tv_nsec) / 1e9;
}

static struct timespec plus(struct timespec t, double s) {
    long long ns = (long long)t.tv_nsec + (long long)(s * 1e9);
    t.tv_sec += (time_t)(ns / 1000000000LL);
    t.tv_nsec = (long)(ns % 1000000000LL);
    return t;
}

static void *run(void *arg) {
    struct worker *w = arg;
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", w->port);
    if (!ctx || modbus_connect(ctx) != 0) {
        w->error = "connect failed";
        if (ctx) modbus_free(ctx);
        return NULL;
    }
    modbus_set_response_timeout(ctx, 2, 0);
    uint16_t words[10];
    for (long i = 0; i < w->requests; i++) {
        struct timespec due = plus(w->start, w->phase_s + (double)i * w->interval_s), now;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL) == EINTR) {
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        double lag = seconds_between(&due, &now);
        if (lag > w->max_lag_s) w->max_lag_s = lag;
        int n = modbus_read_registers(ctx, 0, 10, words);
        struct timespec done;
        clock_gettime(CLOCK_MONOTONIC, &done);
        if (n == 10) {
            w->latency_us[w->ok++] = (float)(seconds_between(&now, &done) * 1e6);
        } else {
            w->failed++;
            /* A connection that timed out may hold a late answer: start it afresh. */
            modbus_close(ctx);
            if (modbus_connect(ctx) != 0) {
                w->error = "reconnect failed";
                w->failed += w->requests - i - 1;
                break;
            }
        }
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return NULL;
}

static int by_value(const void *a, const void *b) {
    float x = *(const float *)a, y = *(const float *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s PORT RATE SECONDS [CONNECTIONS]\n", argv[0]);
        return 2;
    }
    int port = atoi(argv[1]);
    double rate = atof(argv[2]);
    double seconds = atof(argv[3]);
    int connections = argc > 4 ? atoi(argv[4]) : 4;
    if (port <= 0 || rate <= 0 || seconds <= 0 || connections <= 0) {
        fprintf(stderr, "port, rate, seconds and connections must be positive\n");
        return 2;
    }
    long total = (long)(rate * seconds + 0.5);
    struct worker *workers = calloc((size_t)connections, sizeof *workers);
    pthread_t *threads = calloc((size_t)connections, sizeof *threads);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    start = plus(start, 0.05);
    for (int c = 0; c < connections; c++) {
        struct worker *w = &workers[c];
        w->port = port;
        w->interval_s = connections / rate;
        w->phase_s = c / rate;
        w->requests = total / connections + (c < total % connections ? 1 : 0);
        w->start = start;
        w->latency_us = calloc((size_t)w->requests + 1, sizeof(float));
        pthread_create(&threads[c], NULL, run, w);
    }
    long ok = 0, failed = 0;
    double max_lag = 0;
    const char *error = NULL;
    for (int c = 0; c < connections; c++) {
        pthread_join(threads[c], NULL);
        ok += workers[c].ok;
        failed += workers[c].failed;
        if (workers[c].max_lag_s > max_lag) max_lag = workers[c].max_lag_s;
        if (workers[c].error) error = workers[c].error;
    }
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    float *all = calloc((size_t)ok + 1, sizeof(float));
    long k = 0;
    for (int c = 0; c < connections; c++)
        for (long i = 0; i < workers[c].ok; i++) all[k++] = workers[c].latency_us[i];
    qsort(all, (size_t)ok, sizeof(float), by_value);
    double elapsed = seconds_between(&start, &end);
    if (elapsed <= 0) elapsed = 1e-9;
    printf("{\"sent\": %ld, \"answered\": %ld, \"failed\": %ld, \"elapsed_s\": %.3f, \"rate\": %.1f, "
           "\"p50_us\": %.0f, \"p99_us\": %.0f, \"max_lag_ms\": %.1f, \"error\": %s%s%s}\n",
           ok + failed, ok, failed, elapsed, ok / elapsed, ok ? all[ok / 2] : 0.0,
           ok ? all[(long)(ok * 0.99)] : 0.0, max_lag * 1000, error ? "\"" : "", error ? error : "null",
           error ? "\"" : "");
    return error || failed ? 1 : 0;
}
