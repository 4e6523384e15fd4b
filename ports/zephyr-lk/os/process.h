// The host process that is the board: its arguments, its exit, its re-execution on reboot.
#pragma once

// Called once by the entry with the process's own arguments, before anything else.
void process_init(int argc, char **argv);
const char *process_name(void);

// Functions run on every way out of the process (exit, fatal signal, re-execution), most recent
// first; each must be safe to run from a signal handler and more than once.
void process_on_exit(void (*cleanup)(void));

// Ends the process with `status` after the cleanups.
[[noreturn]] void posix_exit(int status);

// Reboot kinds.
constexpr int SYS_REBOOT_WARM = 0;
constexpr int SYS_REBOOT_COLD = 1;

// Reboots the board: re-executes the process with the same arguments. The new process reads its
// reset cause as software reset.
[[noreturn]] void sys_reboot(int type);

// The board's reset button: sending the process SIGUSR1 presses it. The press runs `handler` on
// the main thread's behalf (from a signal handler, so it must only do async-signal-safe work
// before re-executing). Without a handler the button re-executes the process with the
// reset-pin cause.
void process_set_reset_button_handler(void (*handler)(void));
[[noreturn]] void process_reexec(const char *reset_cause);

// Name of the environment variable that carries the reset cause into the re-executed process.
constexpr const char *RESET_CAUSE_ENV = "LARKSPUR_RESET_CAUSE";
