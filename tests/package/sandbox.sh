#!/usr/bin/env bash
# Runs a command inside the sandbox a systemd unit gives its service, as far as a mount
# namespace of its own shows it. check_packages.py starts the packaged service so, with the
# settings of the packaged unit, since units are never started on the machine that tests.
#   unshare --mount --propagation private sandbox.sh [--keep DIR]... [--writable DIR]...
#       [SETTING=VALUE]... -- COMMAND...
# --keep: a folder the command needs (the extracted package), kept at its path when a setting
# hides what contains it, as the unit's own paths are; --writable: ReadWritePaths= (the stand-ins
# for the state and runtime folders, which are kept too). Settings: ProtectSystem=strict,
# ProtectHome=yes, PrivateTmp=yes, PrivateDevices=yes, ProtectKernelTunables=yes,
# ProtectKernelModules=yes, ProtectKernelLogs=yes, ProtectControlGroups=yes, UMask=NNNN.
# NoNewPrivileges= and the capabilities the settings drop are the caller's (setpriv).
set -euo pipefail

keep=()
writable=()
declare -A setting=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  case "$1" in
    --keep) keep+=("$2"); shift 2 ;;
    --writable) writable+=("$2"); keep+=("$2"); shift 2 ;;
    ProtectSystem=strict | ProtectHome=yes | PrivateTmp=yes | PrivateDevices=yes | \
      ProtectKernelTunables=yes | ProtectKernelModules=yes | ProtectKernelLogs=yes | \
      ProtectControlGroups=yes | UMask=*)
      setting[${1%%=*}]=${1#*=}; shift ;;
    *) echo "sandbox.sh: cannot reproduce \"$1\"" >&2; exit 2 ;;
  esac
done
[ "${1:-}" = -- ] && shift
[ $# -gt 0 ] || { echo "sandbox.sh: no command" >&2; exit 2; }

on() { [ -n "${setting[$1]:-}" ]; }

# Nothing of what follows may reach the machine's own mounts.
mount --make-rprivate /

# Open each kept folder now: its path may be hidden below.
declare -A kept_fd=()
for dir in "${keep[@]}"; do
  exec {fd}<"$dir"
  kept_fd[$dir]=$fd
done

# An empty folder that stands for systemd's inaccessible mounts.
hide() {
  if [ -e "$1" ]; then mount -t tmpfs -o mode=000,size=4k tmpfs "$1"; fi
}

if on PrivateTmp; then
  for dir in /tmp /var/tmp; do mount -t tmpfs -o mode=1777 tmpfs "$dir"; done
fi
if on ProtectHome; then
  for dir in /home /root /run/user; do hide "$dir"; done
fi
if on PrivateDevices; then
  mount -t tmpfs -o mode=755 tmpfs /dev
  for node in "null c 1 3" "zero c 1 5" "full c 1 7" "random c 1 8" "urandom c 1 9" \
    "tty c 5 0"; do
    read -r name type major minor <<<"$node"
    mknod -m 666 "/dev/$name" "$type" "$major" "$minor"
  done
  ln -s /proc/self/fd /dev/fd
  for stream in stdin:0 stdout:1 stderr:2; do
    ln -s "/proc/self/fd/${stream#*:}" "/dev/${stream%:*}"
  done
  mkdir /dev/shm /dev/pts
  mount -t tmpfs -o mode=1777 tmpfs /dev/shm
fi
if on ProtectKernelModules; then
  hide /usr/lib/modules
fi

# The kept folders back at their paths where a mount above hid them.
for dir in "${keep[@]}"; do
  opened=$(stat -L -c %d:%i "/proc/self/fd/${kept_fd[$dir]}")
  if [ "$opened" != "$(stat -c %d:%i "$dir" 2>/dev/null)" ]; then
    mkdir -p "$dir"
    mount --no-canonicalize --bind "/proc/self/fd/${kept_fd[$dir]}" "$dir"
  fi
  exec {kept_fd[$dir]}<&-
done
for dir in "${writable[@]}"; do
  mount --bind "$dir" "$dir"
done

# Read-only as a mount of this namespace only (remount,bind never touches the file system).
read_only() { mount -o remount,bind,ro "$1"; }
# Every mount point; mountinfo escapes blanks as \040.
mounts() { awk '{ print $5 }' /proc/self/mountinfo | while read -r m; do printf '%b\n' "${m//\\/\\0}"; done; }
under() { [ "$1" = "$2" ] || [[ "$1" == "$2"/* ]]; }

if on ProtectKernelTunables; then
  for path in /proc/sys /proc/sysrq-trigger /proc/irq /proc/bus /proc/fs /proc/acpi; do
    [ -e "$path" ] || continue
    mount --bind "$path" "$path"
    read_only "$path"
  done
fi
if on ProtectKernelTunables || on ProtectControlGroups; then
  while read -r m; do
    if { on ProtectKernelTunables && under "$m" /sys; } ||
      { on ProtectControlGroups && under "$m" /sys/fs/cgroup; }; then
      read_only "$m"
    fi
  done < <(mounts)
fi
if on ProtectKernelLogs; then
  for path in /proc/kmsg /dev/kmsg; do
    if [ -e "$path" ]; then mount --bind /dev/null "$path"; fi
  done
fi
if [ "${setting[ProtectSystem]:-}" = strict ]; then
  while read -r m; do
    case "$m" in
      /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) continue ;;  # the settings above
      /tmp | /var/tmp) on PrivateTmp && continue ;;
    esac
    for dir in "${writable[@]}"; do [ "$m" = "$dir" ] && continue 2; done
    read_only "$m"
  done < <(mounts)
fi

umask "${setting[UMask]:-0022}"
exec "$@"
