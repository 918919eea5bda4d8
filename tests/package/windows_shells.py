"""How a line typed in a Windows shell becomes the command line of the
program it starts, and how that program's C runtime splits it again: the
rules of Windows PowerShell 5.1, of PowerShell 7.3 and later, and of
cmd.exe's /c, as Microsoft documents them, for the lines README.txt gives.
No PowerShell runs where the tests run: test_zip_readme.py holds each rule
to the examples of the page that states it, and runs what it gives under
Wine.

The pages (learn.microsoft.com):
- PowerShell 5.1, about_Parsing, "Passing arguments to native commands"
  and "The stop-parsing token": /powershell/module/microsoft.powershell.core/
  about/about_parsing?view=powershell-5.1
- PowerShell 7.3 and later, about_Parsing, "Passing arguments that contain
  quote characters", and about_Preference_Variables,
  "$PSNativeCommandArgumentPassing": the same pages, ?view=powershell-7.4
- about_Quoting_Rules, single- and double-quoted strings:
  /powershell/module/microsoft.powershell.core/about/about_quoting_rules
- The C runtime's rules, "Parsing C++ command-line arguments":
  /cpp/cpp/main-function-command-line-args
- cmd.exe's /c: /windows-server/administration/windows-commands/cmd
"""

import re

PS_51 = "5.1"
PS_73 = "7.3"
VERSIONS = (PS_51, PS_73)

BLANKS = " \t"

# In Windows mode, the default of 7.3 and later on Windows, these programs
# get the Legacy passing; every other program the Standard one
# (about_Parsing, about_Preference_Variables).
LEGACY_IN_WINDOWS_MODE = re.compile(r"(^|\\)(cmd|cscript|wscript)\.exe$|"
                                    r"\.(bat|cmd|js|vbs|wsf)$", re.IGNORECASE)


class NotModelled(Exception):
    """A construct of the line that these rules do not cover."""


def powershell_words(line, environment):
    """The command and its arguments' values as PowerShell's argument mode
    reads the line (about_Parsing, about_Quoting_Rules), and the text after
    the stop-parsing token --%, %NAME% replaced from environment where NAME
    is set there, or None where there is none. Only what the lines here
    use is read: bare words, single-quoted strings ('' is one '), and
    double-quoted strings ("" or `" is one "); a variable, an expression
    or another metacharacter raises NotModelled."""
    words = []
    i = 0
    while True:
        while i < len(line) and line[i] in BLANKS:
            i += 1
        if i == len(line):
            return words[0], words[1:], None
        if line.startswith("--%", i) and (i + 3 == len(line) or line[i + 3] in BLANKS):
            # "PowerShell treats the remaining characters in the line as a
            # literal. The only interpretation it performs is to substitute
            # values for environment variables that use standard Windows
            # notation"; an undefined one "is passed through as-is".
            rest = line[i + 3:].lstrip(BLANKS)
            rest = re.sub(r"%([^%]+)%", lambda m: environment.get(m.group(1), m.group(0)), rest)
            return words[0], words[1:], rest
        value = ""
        while i < len(line) and line[i] not in BLANKS:
            char = line[i]
            if char == "'":
                end = i + 1
                while True:
                    end = line.index("'", end)
                    if line.startswith("''", end):
                        end += 2
                        continue
                    break
                value += line[i + 1:end].replace("''", "'")
                i = end + 1
            elif char == '"':
                i += 1
                while True:
                    if line.startswith('""', i) or line.startswith('`"', i):
                        value += '"'
                        i += 2
                    elif line[i] == '"':
                        i += 1
                        break
                    elif line[i] in "$`":
                        raise NotModelled(line[i:])
                    else:
                        value += line[i]
                        i += 1
            elif char in "$`;|&(){}<>@#,":
                raise NotModelled(line[i:])
            else:
                value += char
                i += 1
        words.append(value)


def legacy_arguments(values):
    """Windows PowerShell 5.1 (and Legacy mode): "The parsed arguments are
    then joined into a single string with each parameter separated by a
    space", a value with a blank in double quotes and nothing inside it
    escaped ("Quotes within the string must be escaped using extra quotes
    or backslash characters" is left to the user). The page's own
    examples need those quotes: its value ""C:\\Program Files
    (x86)\\Microsoft\\\\"" reaches TestExe as one argument."""
    pieces = []
    for value in values:
        if value == "":
            raise NotModelled("an empty argument in Legacy mode")
        pieces.append('"%s"' % value if any(c in value for c in BLANKS) else value)
    return " ".join(pieces)


def quote_standard(value):
    """One value as the Standard passing writes it: so that a program that
    splits by the C runtime's rules gets it unchanged ("the quotes are now
    preserved", "Empty strings as arguments are now preserved"), the
    backslash being "the escape character used by the underlying API for
    ProcessStartInfo.ArgumentList"."""
    if value and not any(c in value for c in BLANKS + '"'):
        return value
    quoted = '"'
    backslashes = 0
    for char in value:
        if char == "\\":
            backslashes += 1
            continue
        if char == '"':
            quoted += "\\" * (2 * backslashes + 1)
        else:
            quoted += "\\" * backslashes
        backslashes = 0
        quoted += char
    return quoted + "\\" * (2 * backslashes) + '"'


def powershell_command_line(version, line, resolve, environment=None):
    """The command line that PowerShell VERSION hands CreateProcess for the
    line: the program resolve() finds for the command, in double quotes
    (its own spelling is PowerShell's and does not matter to the program),
    then the arguments as that version passes them to that program."""
    environment = environment or {}
    command, values, stop_text = powershell_words(line, environment)
    program = resolve(command)
    legacy = version == PS_51 or LEGACY_IN_WINDOWS_MODE.search(program)
    if legacy:
        arguments = legacy_arguments(values)
        if stop_text is not None:
            arguments = (arguments + " " + stop_text).lstrip(" ")
    else:
        pieces = list(values)
        if stop_text is not None:
            # Not what about_Parsing says of --%, but what the PowerShell
            # project's reports (PowerShell/PowerShell#15261, open again as
            # #18664, "Stop-parsing token is broken") show since 7.3.0 in
            # the Standard passing: the text is split at its blanks and each
            # piece quoted again, as `find --% /v ""` gives `find /v
            # "\"\""`.
            pieces += stop_text.split()
        arguments = " ".join(quote_standard(value) for value in pieces)
    return ('"%s" %s' % (program, arguments)).rstrip(" ")


def split_c_runtime(command_line):
    """The arguments a program's C runtime makes of its command line
    ("Parsing C++ command-line arguments"): the program name up to the
    first blank outside double quotes, quotes removed and nothing escaped;
    then arguments delimited by blanks, where double quotes group, a pair
    of them inside quotes is one literal quote, and backslashes are
    literal except before a quote (2n and a quote give n and a delimiter,
    2n+1 give n and a literal quote)."""
    args = []
    i = 0
    name = ""
    quoted = False
    while i < len(command_line) and (quoted or command_line[i] not in BLANKS):
        if command_line[i] == '"':
            quoted = not quoted
        else:
            name += command_line[i]
        i += 1
    args.append(name)
    while True:
        while i < len(command_line) and command_line[i] in BLANKS:
            i += 1
        if i == len(command_line):
            return args
        arg = ""
        quoted = False
        while i < len(command_line) and (quoted or command_line[i] not in BLANKS):
            char = command_line[i]
            if char == "\\":
                run = len(command_line[i:]) - len(command_line[i:].lstrip("\\"))
                i += run
                if i < len(command_line) and command_line[i] == '"':
                    arg += "\\" * (run // 2)
                    if run % 2:
                        arg += '"'
                        i += 1
                else:
                    arg += "\\" * run
            elif char == '"':
                if quoted and command_line.startswith('""', i):
                    arg += '"'
                    i += 2
                else:
                    quoted = not quoted
                    i += 1
            else:
                arg += char
                i += 1
        args.append(arg)


def cmd_c_line(command_line):
    """The line that cmd.exe runs for its /c: the rest of its command line
    after the switch, where, unless exactly one pair of quotes holds a
    program's name, "If the first character is an opening quotation mark,
    it's stripped along with the closing quotation mark" (the line's last
    one); "Any text following the closing quotation marks is preserved"."""
    match = re.match(r'^"[^"]*"\s+/c\s+(.*)$', command_line, re.IGNORECASE | re.DOTALL)
    if match is None:
        raise NotModelled(command_line)
    rest = match.group(1)
    if rest.count('"') == 2 and not re.search(r'[&<>()@^|]', rest):
        raise NotModelled("a /c line whose quotes cmd.exe may keep: " + rest)
    if rest.startswith('"'):
        last = rest.rindex('"')
        rest = rest[1:last] + rest[last + 1:]
    return rest
