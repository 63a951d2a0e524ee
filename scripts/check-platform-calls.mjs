#!/usr/bin/env node
// Every POSIX header and call of the host lives in the POSIX halves of the platform layer,
// src/platform/*_posix.cpp (the window shell, src/shell, is GTK's and Linux's by design).
// mingw-w64 ships unistd.h, fcntl.h, dirent.h, sys/stat.h and winpthreads, so the Windows syntax
// pass (scripts/check-windows-reach) compiles many of them without a word; this check reads
// every other host source for them instead.
//   scripts/check-platform-calls.mjs [FILE...]     (default: src, less those two)
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

// Headers of POSIX, the BSDs and Linux that the C and C++ standards do not have.
const HEADER = new RegExp(
  '^(?:' +
    [
      'sys/.*', 'arpa/.*', 'netinet/.*', 'net/.*', 'linux/.*', 'asm/.*', 'bits/.*',
      'unistd', 'fcntl', 'dirent', 'pthread', 'poll', 'spawn', 'termios', 'dlfcn', 'pwd', 'grp', 'netdb',
      'sched', 'semaphore', 'syslog', 'glob', 'fnmatch', 'libgen', 'strings', 'wordexp', 'ftw', 'utime',
      'utmp', 'langinfo', 'mqueue', 'aio', 'regex', 'nl_types', 'ulimit', 'execinfo', 'err', 'getopt',
      'mntent', 'paths', 'shadow', 'ucontext', 'link', 'elf', 'endian', 'byteswap', 'error', 'features',
    ].join('|') +
    ')\\.h$',
);

// Calls, variables and constants that only POSIX has, found wherever they are not a member
// (`.x`, `->x`) or a name of another scope (`ns::x`).
const POSIX_ONLY = [
  'fork', 'vfork', 'execv', 'execve', 'execvp', 'execvpe', 'execl', 'execlp', 'execle', 'fexecve',
  'waitpid', 'waitid', 'wait3', 'wait4', 'pipe2', 'dup2', 'dup3',
  'getpid', 'getppid', 'getpgid', 'setpgid', 'getpgrp', 'setsid', 'getsid',
  'getuid', 'geteuid', 'getgid', 'getegid', 'setuid', 'setgid',
  'setenv', 'unsetenv', 'putenv', 'environ', 'realpath',
  'mkstemp', 'mkstemps', 'mkostemp', 'mkdtemp', 'fsync', 'fdatasync',
  'lstat', 'fstat', 'fstatat', 'openat', 'unlinkat', 'renameat', 'mkdirat', 'faccessat', 'readlinkat',
  'opendir', 'fdopendir', 'readdir', 'readdir_r', 'closedir', 'rewinddir', 'scandir',
  'isatty', 'ttyname', 'fileno', 'fdopen', 'popen', 'pclose',
  'sigaction', 'sigprocmask', 'sigemptyset', 'sigaddset', 'sigfillset', 'sigdelset', 'sigsuspend', 'sigwait',
  'killpg',
  'strerror_r', 'localtime_r', 'gmtime_r', 'ctime_r', 'asctime_r', 'timegm',
  'nanosleep', 'usleep', 'clock_gettime', 'clock_nanosleep', 'gettimeofday',
  'sysconf', 'pathconf', 'fpathconf', 'umask', 'chown', 'fchown', 'lchown', 'fchmod', 'chmod',
  'symlink', 'readlink', 'mmap', 'munmap', 'mprotect', 'msync', 'madvise', 'ftruncate', 'flock', 'lockf',
  'fcntl', 'ioctl', 'prctl', 'uname', 'getpwuid', 'getpwuid_r', 'getpwnam', 'getrlimit', 'setrlimit',
  'sched_yield', 'sched_setaffinity', 'syscall', 'strcasecmp', 'strncasecmp',
  'dlopen', 'dlsym', 'dlclose', 'dlerror', 'socketpair', 'eventfd', 'signalfd', 'mkfifo', 'mknod', 'strsignal',
  'O_CLOEXEC', 'O_NOFOLLOW', 'O_DIRECTORY', 'O_NONBLOCK', 'FD_CLOEXEC', 'F_GETFL', 'F_SETFL', 'F_SETFD', 'F_GETFD',
  'WNOHANG', 'WIFEXITED', 'WEXITSTATUS', 'WIFSIGNALED', 'WTERMSIG',
  'S_ISDIR', 'S_ISREG', 'S_ISLNK', 'S_IRUSR', 'S_IWUSR', 'S_IXUSR', 'S_IRWXU',
  'STDIN_FILENO', 'STDOUT_FILENO', 'STDERR_FILENO', 'PATH_MAX',
  'SIGPIPE', 'SIGKILL', 'SIGCHLD', 'SIGHUP', 'SIGUSR1', 'SIGUSR2', 'SIGALRM', 'SIGQUIT', 'SIGSTOP', 'SIGCONT', 'SIG_BLOCK',
  'POLLIN', 'POLLOUT', 'MAP_FAILED', 'MAP_PRIVATE', 'MAP_SHARED', 'PROT_READ', 'PROT_WRITE',
];
const PREFIXES = ['posix_', 'pthread_', 'inotify_', 'epoll_', 'timerfd_'];
// Names too common to flag as words (members, our own functions): only a call of the global
// one, `::read(`, counts.
const GLOBAL_ONLY = ['open', 'close', 'read', 'write', 'lseek', 'pread', 'pwrite', 'access', 'unlink', 'rmdir',
  'mkdir', 'chdir', 'getcwd', 'stat', 'poll', 'select', 'sleep', 'truncate', 'link', 'wait', 'pause',
  'pipe', 'dup', 'kill', 'alarm'];

// Where a POSIX name outside the platform layer is right, and why: { file, name, why }.
const ALLOWED = [];

const word = new RegExp(
  `(?<![\\w.>:]|->)(${POSIX_ONLY.join('|')}|(?:${PREFIXES.join('|')})\\w*)\\b|(?<![\\w:])::(${POSIX_ONLY.join('|')}|(?:${PREFIXES.join('|')})\\w*|${GLOBAL_ONLY.join('|')})\\s*\\(`,
  'g',
);

// The text with comments blanked (`code`, strings kept for #include) and with strings and
// character literals blanked as well (`bare`); lines stay where they were.
function strip(text) {
  let code = '';
  let bare = '';
  const n = text.length;
  const blank = (s) => s.replace(/[^\n]/g, ' ');
  let i = 0;
  while (i < n) {
    const c = text[i];
    const next = text[i + 1];
    if (c === '/' && next === '/') {
      let j = text.indexOf('\n', i);
      if (j < 0) j = n;
      code += blank(text.slice(i, j));
      bare += blank(text.slice(i, j));
      i = j;
    } else if (c === '/' && next === '*') {
      let j = text.indexOf('*/', i + 2);
      j = j < 0 ? n : j + 2;
      code += blank(text.slice(i, j));
      bare += blank(text.slice(i, j));
      i = j;
    } else if (/[RuUL]/.test(c) && !/\w/.test(text[i - 1] ?? '') && /^(?:u8|u|U|L)?R"/.test(text.slice(i, i + 4))) {
      const start = text.indexOf('"', i);
      const open = text.indexOf('(', start);
      const delim = ')' + text.slice(start + 1, open) + '"';
      let j = text.indexOf(delim, open);
      j = j < 0 ? n : j + delim.length;
      code += text.slice(i, j);
      bare += blank(text.slice(i, j));
      i = j;
    } else if (c === '"' || (c === "'" && !/[0-9A-Fa-f]/.test(text[i - 1] ?? ''))) {
      // A quote after a digit is a digit separator (1'000'000).
      let j = i + 1;
      while (j < n && text[j] !== c && text[j] !== '\n') j += text[j] === '\\' ? 2 : 1;
      j = Math.min(n, j + 1);
      code += text.slice(i, j);
      bare += c + blank(text.slice(i + 1, j - 1)) + c;
      i = j;
    } else {
      code += c;
      bare += c;
      i += 1;
    }
  }
  return { code, bare };
}

export function findPosix(text) {
  const found = [];
  const { code, bare } = strip(text);
  code.split('\n').forEach((line, i) => {
    const m = /^\s*#\s*include\s*[<"]([^>"]+)[>"]/.exec(line);
    if (m && HEADER.test(m[1])) found.push({ line: i + 1, name: m[1], what: 'header' });
  });
  bare.split('\n').forEach((line, i) => {
    if (/^\s*#\s*include/.test(line)) return;
    for (const m of line.matchAll(word)) found.push({ line: i + 1, name: m[1] ?? '::' + m[2], what: 'name' });
  });
  return found;
}

function sources(dir) {
  const out = [];
  for (const e of readdirSync(join(root, dir), { withFileTypes: true })) {
    const path = dir + '/' + e.name;
    if (e.isDirectory()) {
      if (path !== 'src/shell') out.push(...sources(path));
    } else if (/\.(cpp|cc|hpp|h|inl|hpp\.in)$/.test(e.name) && !/^src\/platform\/.*_posix\./.test(path)) out.push(path);
  }
  return out;
}

function main() {
  const files = process.argv.length > 2 ? process.argv.slice(2).map((f) => relative(root, join(process.cwd(), f))) : sources('src');
  const faults = [];
  for (const file of files.sort()) {
    for (const f of findPosix(readFileSync(join(root, file), 'utf8'))) {
      if (ALLOWED.some((a) => a.file === file && a.name === f.name)) continue;
      faults.push(`${file}:${f.line}: ${f.what === 'header' ? `#include <${f.name}>` : f.name}`);
    }
  }
  if (faults.length) {
    console.error(faults.join('\n'));
    console.error(
      `check-platform-calls: ${faults.length} POSIX headers or names outside src/platform/*_posix.cpp; ` +
        'move each behind a function of src/platform (process.hpp, files.hpp, host.hpp) with its POSIX half in a *_posix.cpp',
    );
    process.exit(1);
  }
  console.log(`check-platform-calls: ${files.length} files, no POSIX header or name outside src/platform/*_posix.cpp`);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main();
