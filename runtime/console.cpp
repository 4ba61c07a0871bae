/*
 * Puts the terminal on standard input into unechoed, unbuffered input and non-blocking reads; each
 * failure is reported on standard error and the process goes on.
 */
#include "runtime/console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <iostream>

namespace Console {

void SwitchToBinaryMode() {
  struct termios t = {};
  if (::tcgetattr(STDIN_FILENO, &t) != 0) std::cerr << "can't obtain terminal attributes" << std::endl;
  // Clearing canonical mode and every echo flag hands each typed byte over at once, unshown.
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOPRT | ECHOCTL);
  if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &t) != 0) std::cerr << "can't set terminal attributes" << std::endl;
}

void SwitchToNonBlockMode() {
  int on = 1;
  if (::ioctl(STDIN_FILENO, FIONBIO, &on) != 0) std::cerr << "can't switch terminal to blocked mode" << std::endl;
}

}  // namespace Console
