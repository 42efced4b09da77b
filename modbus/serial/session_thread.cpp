#include "modbus/serial/session_thread.hpp"

#include <pthread.h>

namespace qv::modbus {

SessionThread::SessionThread()
    : work_(asio::make_work_guard(io_)), thread_([this] {
          pthread_setname_np(pthread_self(), "qv-master");
          io_.run();
      }) {}

SessionThread::~SessionThread() { stop(); }

void SessionThread::stop() {
    if (!thread_.joinable()) return;
    work_.reset();
    io_.stop();
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // not expected: sessions are discarded from the worker pool
    else
        thread_.join();
}

}  // namespace qv::modbus
