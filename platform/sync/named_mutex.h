// Named mutexes with the semantics of an operating-system mutex object:
// creating a name that already exists hands out the existing object, so two
// threads racing to create the same name end up sharing one mutex.
// The mutex is recursive for its owner, as an operating-system mutex is.
#pragma once

#include <string>

namespace oslock {

struct NamedMutex;
using MutexHandle = NamedMutex*;

// Creates the mutex `name`, or opens it when it exists. Each call returns a
// handle of its own that must be closed with CloseMutex. Returns nullptr when
// the name is empty or the test hook below refuses creation.
MutexHandle CreateNamedMutex(const std::string& name);

// Opens an existing named mutex; nullptr when no mutex has that name.
MutexHandle OpenNamedMutex(const std::string& name);

// Blocks until the calling thread owns the mutex. Returns 0.
int WaitForMutex(MutexHandle handle);

// Gives up one level of ownership. Returns -1 when the caller does not own it.
int ReleaseMutex(MutexHandle handle);

// Closes the handle; the object goes away with its last handle.
void CloseMutex(MutexHandle handle);

// Number of named mutex objects alive (tests check that exit handlers ran).
int NamedMutexCount();

// Test hook: while set, CreateNamedMutex fails as if the system had no
// resources left.
void SetNamedMutexCreationFails(bool fails);

} // namespace oslock
