#!/bin/sh
# The guest's init: the file systems, udev as a desktop has it (coldplug, so
# that it loads the modules of the xHCI controller, the converters and the
# virtio console), then the agent on the virtio console, which runs each
# command line the harness sends and answers with its output, then a line
# "@@TOKEN STATUS@@" made of the command's own token.
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /run /tmp /root
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /run
export PATH=/usr/bin:/bin:/sbin HOME=/root XDG_DATA_HOME=/root/data
/lib/systemd/systemd-udevd --daemon
udevadm trigger --type=subsystems --action=add
udevadm trigger --type=devices --action=add
udevadm settle --timeout=60
# The records' ids come from the kernel's random generator, which blocks until
# it is seeded: a desktop's is long before anyone plugs a logger in, and so
# is the guest's before the first test (the virtio source seeds it at once).
head -c 1 /dev/random >/dev/null
while [ ! -c /dev/hvc0 ]; do sleep 0.1; done
exec </dev/hvc0 >/dev/hvc0 2>&1
stty raw -echo
echo "@@ready@@"
# Each line: a token, a space, a command for sh.
while IFS= read -r line; do
    token=${line%% *}
    sh -c "${line#* }" </dev/null >/tmp/agent.out 2>&1
    status=$?
    cat /tmp/agent.out
    printf '\n@@%s %d@@\n' "$token" "$status"
done
poweroff -f
