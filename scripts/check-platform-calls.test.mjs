// What the platform-layer check counts as a POSIX header or call, and what it leaves alone.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findPosix } from './check-platform-calls.mjs';

const names = (text) => findPosix(text).map((f) => f.name);

test('finds the headers and calls that mingw-w64 would compile', () => {
  const cases = [
    ['#include <unistd.h>', ['unistd.h']],
    ['#  include <sys/stat.h>', ['sys/stat.h']],
    ['#include "dirent.h"', ['dirent.h']],
    ['#include <pthread.h>\n#include <poll.h>', ['pthread.h', 'poll.h']],
    ['int fd = ::open(p, O_RDONLY | O_CLOEXEC);', ['::open', 'O_CLOEXEC']],
    ['if (::close(fd) != 0) return;', ['::close']],
    ['pid_t p = getpid();', ['getpid']],
    ['auto r = ::readdir(d);', ['::readdir']],
    ['pthread_setname_np(pthread_self(), "x");', ['pthread_setname_np', 'pthread_self']],
    ['std::signal(SIGPIPE, SIG_IGN);', ['SIGPIPE']],
    ['::kill(pid, 9);', ['::kill']],
    ['posix_spawnp(&pid, a, nullptr, nullptr, v, environ);', ['posix_spawnp', 'environ']],
    ['ok = WIFEXITED(s) && WEXITSTATUS(s) == 0;', ['WIFEXITED', 'WEXITSTATUS']],
  ];
  for (const [text, want] of cases) assert.deepEqual(names(text), want, text);
});

test('passes over members, other scopes, comments, texts and standard headers', () => {
  const cases = [
    '#include <csignal>\n#include <cstdio>\n#include "platform/files.hpp"',
    'std::string ArgReader::read(const Text& k);',
    'file.close(); child->kill(); in.read(buf, n);',
    'platform::close_quietly(fd); fs::remove(p); std::getline(in, line);',
    'std::optional<std::string> kill();',
    'std::string pipe = dir / "pipe";',
    '// we used to call ::open() and getpid() here',
    '/* #include <unistd.h> */',
    'const char* t = "fork() failed: ::close(fd)";',
    'auto s = R"(::open( getpid())";',
    "long n = 1'000; char c = 'x';",
    'if (!wait(what, deadline)) return;',
  ];
  for (const text of cases) assert.deepEqual(names(text), [], text);
});

test('counts lines as the file has them', () => {
  assert.deepEqual(findPosix('int a;\n/* one\ntwo */\nconst char* s = "x";\n::unlink(p);'), [{ line: 5, name: '::unlink', what: 'name' }]);
});
