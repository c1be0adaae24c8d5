// Makes chosen thread starts of a test program fail, for unit tests of what
// a failed start leaves behind (the service's own thread starts fail through
// tests/fault_shim.c). Linked into the program, it takes the place of
// pthread_create: while the file named by $PUMTRA_THREAD_START_PATTERN
// exists, each thread start takes the first character of the file, 'f'
// failing the start with EAGAIN and any other letting it pass, and the file
// keeps the rest; it is removed once used up. Without the variable or the
// file, every start passes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static pthread_mutex_t pattern_mu = PTHREAD_MUTEX_INITIALIZER;

// Whether the next character of the pattern fails this start.
static int TakeFromPattern(void) {
  const char* path = getenv("PUMTRA_THREAD_START_PATTERN");
  if (path == NULL) return 0;
  pthread_mutex_lock(&pattern_mu);
  int fail = 0;
  FILE* file = fopen(path, "r");
  if (file != NULL) {
    char pattern[256];
    size_t n = fread(pattern, 1, sizeof pattern - 1, file);
    fclose(file);
    pattern[n] = 0;
    if (n <= 1) {
      unlink(path);
    } else {
      file = fopen(path, "w");
      if (file != NULL) {
        fputs(pattern + 1, file);
        fclose(file);
      }
    }
    fail = n > 0 && pattern[0] == 'f';
  }
  pthread_mutex_unlock(&pattern_mu);
  return fail;
}

typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  static CreateFunction real;
  if (real == NULL) real = (CreateFunction)dlsym(RTLD_NEXT, "pthread_create");
  if (TakeFromPattern()) return EAGAIN;
  return real(thread, attr, start, arg);
}
