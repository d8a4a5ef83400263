// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For a thread_local in code that a host loads with dlopen (the plug-in's sound object). Under
// the default model such an object's thread-locals live in a block glibc allocates on a thread's
// first access, with malloc, whatever thread that is: a host's audio thread included. The
// initial-exec model puts them in the static block glibc keeps a little room in for objects
// loaded later, so an access is a plain load and never allocates. Only for small variables: the
// room is a few hundred bytes for the whole process.
#define CORVAN_STATIC_TLS __attribute__((tls_model("initial-exec")))
