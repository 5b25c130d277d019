// A mutex for short critical sections between threads that are mostly busy.
#pragma once

#include <pthread.h>

namespace tallex {

/// Spins a little before it sleeps, so that a lock held for a few
/// instructions rarely costs a system call or a wake-up.
class SpinMutex {
 public:
  SpinMutex() {
    pthread_mutexattr_t attributes;
    ::pthread_mutexattr_init(&attributes);
    ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    ::pthread_mutex_init(&mutex_, &attributes);
    ::pthread_mutexattr_destroy(&attributes);
  }
  ~SpinMutex() { ::pthread_mutex_destroy(&mutex_); }
  SpinMutex(const SpinMutex&) = delete;
  SpinMutex& operator=(const SpinMutex&) = delete;

  void lock() { ::pthread_mutex_lock(&mutex_); }
  void unlock() { ::pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace tallex
