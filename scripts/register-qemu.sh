#!/bin/sh
# Registers qemu-user-static's binfmt_misc handlers for the processors the
# cross presets build for, so that the kernel hands their programs to qemu
# (the launcher under test starts a child of its own processor, which only
# the kernel can). Needs root; mounts binfmt_misc where it is not. The F
# flag opens the emulator now, so the handlers work in every mount
# namespace and container. Handlers already there, qemu's or others' (Wine's,
# say), are left as they are; nothing is ever removed. Safe to run again.
set -eu
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
fi
for name in aarch64 arm ppc64le riscv64 s390x; do
    if [ -e "$binfmt/qemu-$name" ]; then
        continue
    fi
    # Debian's rule for systemd-binfmt, with the F flag it already carries.
    rule=/usr/lib/binfmt.d/qemu-$name.conf
    case $(cat "$rule") in
        *F) ;;
        *)
            echo "$0: $rule has no F flag" >&2
            exit 1
            ;;
    esac
    cat "$rule" >"$binfmt/register"
done
