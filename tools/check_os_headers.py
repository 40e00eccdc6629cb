#!/usr/bin/env python3
"""Only platform/ talks to the operating system: no file of the program's modules outside it includes a
system header, POSIX (<unistd.h>, <fcntl.h>, <sys/...>, <dirent.h>, <pthread.h>, ...) or Windows
(<windows.h> and every <win*.h>, <winsock2.h>, <ws2tcpip.h>, <shlobj.h>, <objbase.h>, <io.h>, ..., in
any letter case, and platform's own wrapper of them), or names a raw system call or a spin instruction
(getdents, __builtin_ia32_pause). std::filesystem and std::thread are fine everywhere.

Inside platform/ a file tells by its name which system it is for: one that includes a Windows header is
X_win32 (X_win32.cpp, X_win32_tests.cpp), one that includes a POSIX header is X_posix; a file with neither
suffix is portable and builds everywhere (cmake/PlatformSources.cmake chooses the sources by these names).
The shared wrappers in SHARED_WRAPPERS are the exception: headers that only Win32 sources include and that
stop any other build (#error).

  python3 tools/check_os_headers.py [ROOT]     every offence as path:line, exit code 1 when there is one
  python3 tools/check_os_headers.py --self-test

Comments and string literals are not looked at."""
import os, re, sys, tempfile

# The Windows headers of the platform layer's Win32 sources (platform/os/win32_headers.h stops any other
# build): included by X_win32 files only, which the check of those files holds.
SHARED_WRAPPERS = {'platform/os/win32_headers.h'}
MODULES = ['core', 'refdata', 'feed', 'simlink', 'liveries', 'engine', 'scan', 'update', 'app']
SOURCE_ENDINGS = ('.h', '.hpp', '.hh', '.cpp', '.cc', '.cxx', '.inl', '.ipp')
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]\s*([^>"]*?)\s*[>"]')
POSIX_HEADER = re.compile(r'unistd\.h|fcntl\.h|sys/.*|dirent\.h|pthread\.h|poll\.h|signal\.h|spawn\.h|'
                          r'termios\.h|dlfcn\.h|netdb\.h|netinet/.*|arpa/.*|linux/.*|semaphore\.h|sched\.h')
# Windows' own names are taken in any letter case, as the Windows compilers take them.
WINDOWS_HEADER = re.compile(
    r'win[a-z0-9_]*\.h|ws2[a-z0-9_]*\.h|mswsock\.h|iphlpapi\.h|afunix\.h|shlobj(_core)?\.h|shellapi\.h|'
    r'shlwapi\.h|shtypes\.h|knownfolders\.h|objbase\.h|combaseapi\.h|ole2\.h|oleauto\.h|objidl\.h|'
    r'unknwn\.h|propvarutil\.h|mmsystem\.h|timeapi\.h|[a-z]+api\.h|tlhelp32\.h|psapi\.h|dbghelp\.h|'
    r'commctrl\.h|commdlg\.h|sddl\.h|aclapi\.h|accctrl\.h|userenv\.h|ntstatus\.h|ntdef\.h|lmcons\.h|'
    r'tchar\.h|versionhelpers\.h|wtsapi32\.h|powrprof\.h|setupapi\.h|io\.h|direct\.h|conio\.h|'
    r'platform/os/win32_headers\.h', re.I)


def system_header(line):
    """The system header a line includes, or None."""
    m = INCLUDE.match(line)
    if not m:
        return None
    name = m.group(1)
    if POSIX_HEADER.fullmatch(name) or WINDOWS_HEADER.fullmatch(name):
        return name
    return None
NAME = re.compile(r'\b(getdents(?:64)?|__builtin_ia32_pause)\b')
COMMENTS = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
CODE_PARTS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def without_comments_and_texts(text):
    """The text with comments and literals blanked (line breaks kept, so that line numbers stay)."""
    return CODE_PARTS.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)


def offences(root):
    found = []
    for module in MODULES:
        top = os.path.join(root, module)
        for folder, subfolders, files in os.walk(top):
            subfolders.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for number, line in enumerate(text.split('\n'), 1):
                    header = system_header(line)
                    if header:
                        found.append(f'{os.path.relpath(path, root)}:{number}: includes <{header}>')
                code = without_comments_and_texts(text)
                for number, line in enumerate(code.split('\n'), 1):
                    if line.lstrip().startswith('#'):
                        continue
                    for m in NAME.finditer(line):
                        found.append(f'{os.path.relpath(path, root)}:{number}: names {m.group(1)}')
    return found


def platform_offences(root):
    """Files of platform/ whose name does not tell the system that their system headers are for."""
    found = []
    for folder, subfolders, files in os.walk(os.path.join(root, 'platform')):
        subfolders.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, '/')
            if relative in SHARED_WRAPPERS:
                continue
            stem = name.rsplit('.', 1)[0]
            if stem.endswith('_tests'):
                stem = stem[:-len('_tests')]
            with open(path, encoding='utf-8', errors='replace') as f:
                text = COMMENTS.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), f.read())
            for number, line in enumerate(text.split('\n'), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                header = m.group(1)
                if WINDOWS_HEADER.fullmatch(header) and not stem.endswith('_win32'):
                    found.append(f'{relative}:{number}: includes <{header}>, a Windows header: name the file'
                                 f' X_win32')
                elif POSIX_HEADER.fullmatch(header) and not stem.endswith('_posix'):
                    found.append(f'{relative}:{number}: includes <{header}>, a POSIX header: name the file'
                                 f' X_posix')
    return found


def self_test():
    """Plants each case in a tree of its own and checks that it is found or passed over."""
    cases = [
        ('core/a.cpp', '#include <unistd.h>\n', True),
        ('scan/b.h', '#  include <sys/stat.h>\n', True),
        ('engine/live/c.cpp', '#include <pthread.h>\n', True),
        ('update/d.cpp', '#include <dirent.h>\n', True),
        ('app/e.cpp', '#include "fcntl.h"\n', True),
        ('refdata/f.cpp', 'int n = ::getdents64(fd, b, s);\n', True),
        ('liveries/g.cpp', 'void spin() { __builtin_ia32_pause(); }\n', True),
        ('feed/h.inl', '#include <sys/socket.h>\n', True),
        ('feed/n.cpp', '#include <winsock2.h>\n', True),
        ('feed/o.cpp', '#include <WS2tcpip.h>\n', True),
        ('app/p.cpp', '#include <Windows.h>\n', True),
        ('core/q.cpp', '#include <shlobj.h>\n', True),
        ('core/r.cpp', '#include <objbase.h>\n', True),
        ('update/s.cpp', '#include <winhttp.h>\n', True),
        ('scan/t.cpp', '#include <io.h>\n', True),
        ('engine/u.cpp', '#include <processthreadsapi.h>\n', True),
        ('simlink/v.cpp', '#include "platform/os/win32_headers.h"\n', True),
        ('feed/w.cpp', '#include <netinet/in.h>\n', True),
        ('platform/os/files_win32.cpp', '#include <windows.h>\n#include <shlobj.h>\n', False),
        ('core/x.cpp', '#include "core/window_lines.h"\n#include "platform/os/process.h"\n', False),
        ('core/y.cpp', '#include "platform/os/threads.h"\n#include <string_view>\n', False),
        ('platform/os/files_posix.cpp', '#include <unistd.h>\n::getdents64(fd, b, s);\n', False),
        ('tests/core/t.cpp', '#include <unistd.h>\n', False),
        ('core/i.cpp', '// the old code called getdents64 here\n', False),
        ('core/j.cpp', 'auto text = "__builtin_ia32_pause";\n', False),
        ('core/k.cpp', '#include <system_error>\n#include <filesystem>\n#include <thread>\n', False),
        ('core/l.cpp', '/* #include <unistd.h> was here */\n', False),
        ('core/m.txt', '#include <unistd.h>\n', False),
        # platform/: the file's name tells its system
        ('platform/os/files.cpp', '#include <unistd.h>\n', True),
        ('platform/os/rights.cpp', '#include <windows.h>\n', True),
        ('platform/os/shell.h', '#include "platform/os/win32_headers.h"\n', True),
        ('platform/net/socket_win32.cpp', '#include <sys/socket.h>\n', True),
        ('platform/net/socket_posix.cpp', '#include <WinSock2.h>\n', True),
        ('platform/simconnect/stream_win.cpp', '#include <winsock2.h>\n', True),
        ('platform/testing/process_win32_tests.cpp', '#include <pthread.h>\n', True),
        ('platform/os/threads_posix.cpp', '#include <pthread.h>\n#include <sys/stat.h>\n', False),
        ('platform/os/threads_posix_tests.cpp', '#include <unistd.h>\n', False),
        ('platform/os/files_win32.h', '#include "platform/os/win32_headers.h"\n', False),
        ('platform/os/win32_headers.h', '#include <windows.h>\n#include <shlobj.h>\n', False),
        ('platform/ui/wx_frame.cpp', '#include <wx/app.h>\n#include <clocale>\n#include <thread>\n', False),
        ('platform/os/timer.cpp', '// not here: #include <windows.h>\n/*\n#include <unistd.h>\n*/\n', False),
    ]
    failures = 0
    for relative, content, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(content)
            found = offences(root) + platform_offences(root)
            if bool(found) != expected:
                failures += 1
                print(f'{relative}: {"not found" if expected else "wrongly found: " + "; ".join(found)}')
    print('self-test:', 'failed' if failures else 'passed')
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = offences(root)
    misnamed = platform_offences(root)
    for line in found + misnamed:
        print(line)
    if found:
        print(f'{len(found)} system call(s) or header(s) outside platform/: move them behind platform/')
    if misnamed:
        print(f'{len(misnamed)} system header(s) in platform/ files whose name does not tell their system')
    if found or misnamed:
        return 1
    print('no system headers or calls outside platform/, and every platform/ file named for its system')
    return 0


if __name__ == '__main__':
    sys.exit(main())
