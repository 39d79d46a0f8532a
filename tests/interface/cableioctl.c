/* The cable between a host's tty and a simulated unit of the kernel tree, for host tests over the
 * kernel's FTDI driver: this program's ioctl comes first for every library it loads, so the driver
 * library's modem-line, break and modem-status requests on a tree's pseudo-terminal (which has no
 * modem lines) reach the unit; every other request goes on to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/ioctl.h>

int tethra_test_cable_ioctl(int fd, unsigned long request, void* argument, int* result);

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  int result = 0;
  if (tethra_test_cable_ioctl(fd, request, argument, &result))
    return result;
  static int (*next)(int, unsigned long, ...) = 0;
  if (next == 0)
    next = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  return next(fd, request, argument);
}
