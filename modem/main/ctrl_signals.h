// Signal handlers of both programs' Ctrl+C handling. SIGINT and SIGQUIT are blocked
// while the handler runs, so a quick pair of them cannot interleave their read and
// write of the previous Ctrl+C time.
#pragma once

void installCtrlSignalHandler(int signum, void (*handler)(int));
