// How kl550r-linktest learns that the user or the system asks it to stop (Ctrl-C, a signal, the
// console window closing), so that it can end the test and still print its report. Each OS has
// its own file behind this: linktest_interrupt_posix.cpp, linktest_interrupt_win32.cpp.
#pragma once

namespace linktest {

/// Installs the handlers; call once, early in main.
void watchForInterrupt();

/// The signal the stop request stands for (SIGINT or SIGTERM, so that the exit status reads as a
/// shell's 128 + N on either OS); 0 while none came. Safe to poll from the main thread.
int interruptedBy();

}  // namespace linktest
