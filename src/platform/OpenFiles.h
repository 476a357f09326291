#pragma once
// The number of files the process may hold open: every phone holds a
// socket, so the server asks for all the system allows.
namespace pelmora {

// Raises the soft limit on open files to the hard one; returns the limit
// now in force.
long raiseOpenFileLimit();
// The limit now in force (the soft one).
long openFileLimit();

}  // namespace pelmora
