#!/usr/bin/env python3
"""Only platform/ talks to the operating system: no file of the program's modules outside it includes a
system header (<unistd.h>, <fcntl.h>, <sys/...>, <dirent.h>, <pthread.h>) or names a raw system call or a
spin instruction (getdents, __builtin_ia32_pause). std::filesystem and std::thread are fine everywhere.

  python3 tools/check_os_headers.py [ROOT]     every offence as path:line, exit code 1 when there is one
  python3 tools/check_os_headers.py --self-test

Comments and string literals are not looked at."""
import os, re, sys, tempfile

MODULES = ['core', 'refdata', 'feed', 'simlink', 'liveries', 'engine', 'scan', 'update', 'app']
SOURCE_ENDINGS = ('.h', '.hpp', '.hh', '.cpp', '.cc', '.cxx', '.inl', '.ipp')
HEADER = re.compile(r'^\s*#\s*include\s*[<"]\s*(unistd\.h|fcntl\.h|sys/[^>"]*|dirent\.h|pthread\.h)\s*[>"]')
NAME = re.compile(r'\b(getdents(?:64)?|__builtin_ia32_pause)\b')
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
                    m = HEADER.match(line)
                    if m:
                        found.append(f'{os.path.relpath(path, root)}:{number}: includes <{m.group(1)}>')
                code = without_comments_and_texts(text)
                for number, line in enumerate(code.split('\n'), 1):
                    if line.lstrip().startswith('#'):
                        continue
                    for m in NAME.finditer(line):
                        found.append(f'{os.path.relpath(path, root)}:{number}: names {m.group(1)}')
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
        ('platform/os/files.cpp', '#include <unistd.h>\n::getdents64(fd, b, s);\n', False),
        ('tests/core/t.cpp', '#include <unistd.h>\n', False),
        ('core/i.cpp', '// the old code called getdents64 here\n', False),
        ('core/j.cpp', 'auto text = "__builtin_ia32_pause";\n', False),
        ('core/k.cpp', '#include <system_error>\n#include <filesystem>\n#include <thread>\n', False),
        ('core/l.cpp', '/* #include <unistd.h> was here */\n', False),
        ('core/m.txt', '#include <unistd.h>\n', False),
    ]
    failures = 0
    for relative, content, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(content)
            found = offences(root)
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
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} system call(s) or header(s) outside platform/: move them behind platform/')
        return 1
    print('no system headers or calls outside platform/')
    return 0


if __name__ == '__main__':
    sys.exit(main())
