// Faults of the operating system, for end-to-end tests of the service: a
// library preloaded into the service (LD_PRELOAD) that makes chosen thread
// starts or syncs of a write-ahead log ("-wal" file) fail.
//
//   PUMTRA_FAIL_THREAD=N: the N-th thread start of the process fails with
//     EAGAIN (N from 1).
//   PUMTRA_FAIL_THREAD_AFTER_LOG=N: once a log has first been opened, the
//     N-th thread start after that fails with EAGAIN.
//   PUMTRA_FAIL_LOG_SYNC=PATH: while the file PATH exists, the next sync of
//     a log fails with EIO, and PATH is removed.
//
// Each injected fault writes one line "fault: ..." to standard error.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int log_opened;
static atomic_int starts;
static atomic_int starts_after_log;

static int IsLog(const char* path) {
  size_t n = path ? strlen(path) : 0;
  return n > 4 && strcmp(path + n - 4, "-wal") == 0;
}

static void Note(const char* what) {
  char line[256];
  int n = snprintf(line, sizeof line, "fault: %s\n", what);
  if (n > 0 && write(2, line, (size_t)n) < 0) return;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  if (!real)
    real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(
        RTLD_NEXT, "pthread_create");
  const char* nth = getenv("PUMTRA_FAIL_THREAD");
  const char* after = getenv("PUMTRA_FAIL_THREAD_AFTER_LOG");
  if ((nth && atomic_fetch_add(&starts, 1) + 1 == atoi(nth)) ||
      (after && atomic_load(&log_opened) &&
       atomic_fetch_add(&starts_after_log, 1) + 1 == atoi(after))) {
    Note("thread start -> EAGAIN");
    return EAGAIN;
  }
  return real(thread, attr, run, arg);
}

typedef int (*OpenFunction)(const char*, int, ...);

// Notes a log's opening and opens `path` with the real `name` ("open" or
// "open64").
static int Open(const char* name, const char* path, int flags, mode_t mode) {
  OpenFunction real = (OpenFunction)dlsym(RTLD_NEXT, name);
  if (IsLog(path)) atomic_store(&log_opened, 1);
  return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  return Open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  return Open("open64", path, flags, mode);
}

static int LogSyncFails(int fd) {
  const char* control = getenv("PUMTRA_FAIL_LOG_SYNC");
  if (!control) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return 0;
  path[n] = 0;
  if (!IsLog(path) || unlink(control) != 0) return 0;
  Note("log sync -> EIO");
  return 1;
}

// Syncs `fd` with the real `name` ("fsync" or "fdatasync"), unless a log's
// sync is due to fail.
static int Sync(const char* name, int fd) {
  if (LogSyncFails(fd)) {
    errno = EIO;
    return -1;
  }
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, name);
  return real(fd);
}

int fsync(int fd) { return Sync("fsync", fd); }

int fdatasync(int fd) { return Sync("fdatasync", fd); }
