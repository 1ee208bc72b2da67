// Thread priorities for what stands in for hardware and the kernel.
// On the real bench the USB bus and the board run beside the computer, and
// the kernel's deferred procedure calls preempt every thread; here they are
// threads, and a busy machine must not hold them back for milliseconds.
// The fair scheduler's nice values cannot promise that (with session
// groups, a nice -20 thread can wait behind other sessions' work for tens
// of milliseconds), so they run at real-time priorities, where permitted,
// above the program's time-critical thread:
//   hardware (bus frames)  >  dispatch level (DPCs)  >  time-critical.
// Threads raised this way must block while they wait, never spin, or they
// take the processor from the threads they wait for.
#pragma once

namespace priority {

enum class ThreadRank { TimeCritical = 1, Dispatch = 2, Hardware = 3 };

// Raises the calling thread to the rank's real-time priority: itself where
// permitted (root, or a real-time limit such as the one
// scripts/install_udev_rule.sh installs), else through RealtimeKit on the
// system bus (an ordinary user's desktop). Where both are refused, or
// EVK_REALTIME=0 asks for ordinary threads
// (a fuzzing campaign, which runs the bench flat out and wants no timing),
// to the highest nice value allowed, which only adds latency. Returns
// whether the real-time priority was granted.
bool RaiseCurrentThread(ThreadRank rank);

// Back to the fair scheduler at the given nice value, for a thread whose
// work stops being light (a simulated board asked to run many times its
// real rate must not hold a processor against everything else).
void MakeCurrentThreadOrdinary(int nice);

} // namespace priority
