#pragma once
// Namespaces of a test's own, for tests that hide /proc or reuse a pid: made with a user
// namespace that maps this user to itself, so that they need no privilege (and work as root too).

namespace zt::test {

// Moves this process into a new user namespace, together with the namespaces in `flags`
// (CLONE_NEWNS, CLONE_NEWPID…), with this user and group mapped to themselves. False where this
// system lets no one make them. Call it in a child process made for the purpose.
bool unshare_as_self(int flags);

}  // namespace zt::test
