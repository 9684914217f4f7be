#!/bin/sh
# Runs the link-layer tests on a real kernel HID stack: boots Debian's own kernel under qemu
# (software emulation, no KVM needed) with a small busybox initramfs holding the test program,
# which plugs the emulated dongles in as uhid devices and reaches them through hidapi (hidraw)
# and the libudev monitor, and runs the command line against them as separate processes.
#
#   tests/vm/run_vm_test.sh BUILD/tests/vm/link_vm_tests BUILD/src/cli/vizovevuz-cli
#
# Needs qemu-system-x86, busybox(-static) and cpio; the kernel package is fetched with
# `apt-get download` into tests/vm/work/ (gitignored; VZ_VM_WORK overrides). Exit 0 pass,
# 1 fail, 77 skipped (no qemu, busybox or cpio, or the kernel package cannot be had).
set -u
SKIP=77
here=$(cd "$(dirname "$0")" && pwd)
work=${VZ_VM_WORK:-$here/work}
testbin=${1:?usage: run_vm_test.sh LINK_VM_TESTS_BINARY CLI_BINARY}
clibin=${2:?usage: run_vm_test.sh LINK_VM_TESTS_BINARY CLI_BINARY}

skip() { echo "SKIPPED: $*"; exit $SKIP; }
die() { echo "FAILED: $*"; exit 1; }

command -v qemu-system-x86_64 >/dev/null 2>&1 || skip "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)"
busybox=$(command -v busybox) || skip "busybox is not installed (Debian package busybox-static)"
command -v cpio >/dev/null 2>&1 || skip "cpio is not installed"
[ -x "$testbin" ] || die "test program $testbin not found"
[ -x "$clibin" ] || die "command line program $clibin not found"
mkdir -p "$work" || die "cannot create $work"

# Debian renames the kernel package with every ABI change: ask for the current name each time.
pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[ -n "$pkg" ] || skip "Debian's kernel package name is unknown (apt-cache depends linux-image-amd64 printed none)"
deb=$(ls "$work/${pkg}"_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
    echo "downloading $pkg ..."
    (cd "$work" && apt-get download "$pkg") >"$work/download.log" 2>&1 || skip "cannot download $pkg (see $work/download.log)"
    deb=$(ls "$work/${pkg}"_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || skip "the download of $pkg left no package file"
fi

kdir="$work/kernel-$pkg"
if ! ls "$kdir"/boot/vmlinuz-* >/dev/null 2>&1; then
    rm -rf "$kdir" && mkdir -p "$kdir"
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kdir" --wildcards './boot/vmlinuz-*' \
        '*/drivers/hid/hid.ko' '*/drivers/hid/hid-generic.ko' '*/drivers/hid/uhid.ko' ||
        die "cannot unpack the kernel and the HID modules from $deb"
fi
vmlinuz=$(ls "$kdir"/boot/vmlinuz-* | head -n 1)

# The initramfs: busybox, the test and command line programs, every shared library they need,
# three modules.
root="$work/initramfs"
rm -rf "$root" && mkdir -p "$root/bin" "$root/lib/modules" "$root/dev" "$root/proc" "$root/sys" "$root/tmp"
cp "$busybox" "$root/bin/busybox" || die "cannot copy busybox"
for applet in sh mount insmod poweroff; do ln -s busybox "$root/bin/$applet"; done
cp "$testbin" "$root/bin/link_vm_tests" || die "cannot copy the test program"
cp "$clibin" "$root/bin/vizovevuz-cli" || die "cannot copy the command line program"
for program in "$testbin" "$clibin" "$busybox"; do
    for lib in $(ldd "$program" 2>/dev/null | grep -o '/[^ ]*'); do
        cp -L --parents "$lib" "$root" 2>/dev/null || die "cannot copy $lib"
    done
done
for module in hid hid-generic uhid; do
    found=$(find "$kdir" -name "$module.ko" | head -n 1)
    [ -n "$found" ] || die "module $module.ko missing from $deb"
    cp "$found" "$root/lib/modules/"
done
cat >"$root/init" <<'INIT'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# Without udevd nothing loads hid-generic, and without a bound driver no hidraw node appears.
insmod /lib/modules/hid.ko && insmod /lib/modules/hid-generic.ko && insmod /lib/modules/uhid.ko
VZ_CLI=/bin/vizovevuz-cli /bin/link_vm_tests --gtest_color=no
echo "VZ-VM-RESULT rc=$?"
poweroff -f
INIT
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.gz" || die "cannot pack the initramfs"

# qemu exits 0 on power-off whatever happened inside: the verdict is the result line.
log="$work/serial.log"
start=$(date +%s)
timeout 300 qemu-system-x86_64 -machine accel=tcg -cpu max -smp 1 -m 512 -nographic -no-reboot -nodefaults \
    -serial stdio -nic none -kernel "$vmlinuz" -initrd "$work/initrd.gz" \
    -append 'console=ttyS0 panic=-1 quiet loglevel=4' >"$log" 2>&1
qemu_rc=$?
tr -d '\r' <"$log"
echo "guest run: $(($(date +%s) - start)) s, qemu exit code $qemu_rc"
grep -q "VZ-VM-RESULT rc=0" "$log" && exit 0
grep -q "VZ-VM-RESULT rc=" "$log" && die "link tests failed inside the guest"
die "the guest did not finish (qemu exit code $qemu_rc); serial log: $log"
