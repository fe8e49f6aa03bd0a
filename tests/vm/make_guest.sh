#!/usr/bin/env bash
# make_guest.sh BUILD CACHE OUT: the guest that the tests on the real USB
# serial driver boot. OUT gets `vmlinuz` (Debian's standard kernel, which has
# the USB host and the converter's driver as modules) and `initramfs.cpio`:
# busybox, udev with the package's own rule, kmod, the few modules that the
# guest's hardware needs, and the fast-clock zel-update-cli of BUILD with its
# shared libraries. The kernel, udev and kmod come from Debian's packages,
# downloaded once into CACHE.
set -euo pipefail
mkdir -p "$2" "$3"
build=$(realpath "$1") cache=$(realpath "$2") out=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
rules=$here/../../packaging/70-zel-update.rules

# The modules of the guest's hardware: the xHCI controller that carries the
# converter, the converter's driver, the virtio console that the harness
# talks to the guest through, and the virtio random number source that
# seeds the kernel's generator. modprobe finds what each needs besides.
MODULES=(xhci_pci ftdi_sio virtio_pci virtio_console virtio_rng)
# What udev needs of its rules: device nodes and the names of their groups,
# the by-id links of serial ports, and loading each device's module.
UDEV_RULES=(50-udev-default.rules 60-serial.rules 80-drivers.rules)

# download PACKAGE...: the packages' .deb files in $cache/debs, fetched once;
# a first failure is most often package lists that are missing or old.
download() {
    mkdir -p "$cache/debs"
    (cd "$cache/debs" && { apt-get download "$@" >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get download "$@" >/dev/null; }; })
}

# The kernel package that linux-image-amd64 stands for today (nothing while
# the package lists are missing).
kernel_package() {
    apt-cache depends linux-image-amd64 | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'
}

# The libraries that udev and kmod name as their dependencies, one level
# further too (libselinux1 needs libpcre2); the C library is the host's, as
# it is for the product's own programs.
library_packages() {
    apt-cache depends udev kmod | awk '$1 == "Depends:" && $2 ~ /^lib/ && $2 != "libc6" { print $2 }' | sort -u |
        while read -r p; do
            echo "$p"
            apt-cache depends "$p" | awk '$1 == "Depends:" && $2 ~ /^lib/ && $2 != "libc6" && $2 != "libgcc-s1" { print $2 }'
        done | sort -u
}

# unpacked: $cache/root holds every downloaded package's files.
unpack() {
    local kernel=$1 stamp=$cache/root/.unpacked-$1
    [ -e "$stamp" ] && return
    rm -rf "$cache/root" "$cache/debs"
    # shellcheck disable=SC2046 # one package name a word
    download "$kernel" udev kmod $(library_packages)
    local deb
    for deb in "$cache"/debs/*.deb; do dpkg-deb -x "$deb" "$cache/root"; done
    touch "$stamp"
}

# copy_program FILE DEST: FILE stripped at DEST in the guest's tree, with the
# shared libraries that ldd finds for it (the cache's copies first).
copy_program() {
    local file=$1 dest=$root$2 libs
    mkdir -p "$(dirname "$dest")"
    strip -o "$dest" "$file"
    libs=$cache/root/lib/x86_64-linux-gnu:$cache/root/usr/lib/x86_64-linux-gnu
    mkdir -p "$root/lib/x86_64-linux-gnu" "$root/lib64"
    # A library as "name => path (address)"; the dynamic loader as "path (address)".
    LD_LIBRARY_PATH=$libs ldd "$file" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\/lib64\// { print $1 }' |
        while read -r lib; do
            case $lib in
            /lib64/*) cp -L "$lib" "$root/lib64/" ;;
            *) cp -L "$lib" "$root/lib/x86_64-linux-gnu/" ;;
            esac
        done
}

# kmod TOOL ARG...: the downloaded kmod as TOOL (depmod, modprobe), which it
# knows by the name it is called by; the package's links point into /bin.
kmod() {
    local tool=$1
    shift
    mkdir -p "$cache/tools"
    ln -sf "$cache/root/bin/kmod" "$cache/tools/$tool"
    "$cache/tools/$tool" "$@"
}

# The modules (and what they depend on) in the guest's tree, indexed by
# kmod's depmod, so that udev's modalias lookup finds them.
copy_modules() {
    local version=$1 from=$cache/root/lib/modules/$1 to=$root/lib/modules/$1
    kmod depmod -b "$cache/root" "$version"
    mkdir -p "$to"
    cp "$from"/modules.order "$from"/modules.builtin "$from"/modules.builtin.modinfo "$to/"
    local module
    for module in "${MODULES[@]}"; do kmod modprobe -d "$cache/root" -S "$version" --show-depends "$module"; done |
        awk '$1 == "insmod" { print $2 }' | sort -u | while read -r ko; do
            mkdir -p "$root$(dirname "${ko#"$cache/root"}")"
            cp "$ko" "$root${ko#"$cache/root"}"
        done
    kmod depmod -b "$root" "$version"
}

kernel=$(kernel_package)
[ -n "$kernel" ] || { apt-get update >/dev/null && kernel=$(kernel_package); }
[ -n "$kernel" ] || { echo "no kernel package behind linux-image-amd64" >&2; exit 1; }
unpack "$kernel"
version=${kernel#linux-image-}
root=$out/root
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,etc,proc,sys,dev,run,tmp,usr/bin,lib/udev/rules.d,lib/systemd}
copy_program "$cache/root/bin/udevadm" /bin/udevadm
ln -s ../../bin/udevadm "$root/lib/systemd/systemd-udevd"
copy_program "$cache/root/bin/kmod" /bin/kmod
for tool in modprobe depmod insmod lsmod rmmod modinfo; do ln -sf ../bin/kmod "$root/sbin/$tool"; done
# busybox for everything else; its own module tools would shadow kmod's.
cp /bin/busybox "$root/bin/busybox"
for applet in $(/bin/busybox --list); do
    [ -e "$root/bin/$applet" ] || [ -e "$root/sbin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
for rule in "${UDEV_RULES[@]}"; do cp "$cache/root/lib/udev/rules.d/$rule" "$root/lib/udev/rules.d/"; done
cp "$rules" "$root/lib/udev/rules.d/"
copy_modules "$version"
copy_program "$build/tests/zel-update-cli-fast" /usr/bin/zel-update-cli
cp "$here/guest_init.sh" "$root/init"
echo 'root:x:0:0:root:/root:/bin/sh' >"$root/etc/passwd"
# The groups that udev's default rules give device nodes to, as Debian numbers them.
cat >"$root/etc/group" <<'GROUPS'
root:x:0:
tty:x:5:
disk:x:6:
kmem:x:15:
dialout:x:20:
audio:x:29:
video:x:44:
input:x:105:
kvm:x:106:
render:x:107:
sgx:x:108:
GROUPS
cp "$cache/root/boot/vmlinuz-$version" "$out/vmlinuz"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$out/initramfs.cpio"
echo "guest: kernel $version, initramfs $(du -h "$out/initramfs.cpio" | cut -f1)"
