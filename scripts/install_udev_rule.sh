#!/usr/bin/env bash
# Lets ordinary users drive an EVK4417 with LUMO_BUS=usb, as root:
#   - the udev rule that opens the board's device node to the user at the
#     desk (and to the group plugdev);
#   - real-time priority for the members of plugdev, so that the stream
#     receiver and the USB event thread keep pace with the board on a busy
#     desktop: a limit that lets them raise their own threads (log in again
#     for it to apply), and a polkit rule that lets RealtimeKit raise them
#     outside a desktop session too (RealtimeKit grants the desktop's
#     active session without it).
# A board with another USB id: EVK_USB_ID=vvvv:pppp scripts/install_udev_rule.sh
# Remove with: scripts/install_udev_rule.sh --remove
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rule=/etc/udev/rules.d/70-evk4417.rules
limits=/etc/security/limits.d/70-evk4417-realtime.conf
polkit=/etc/polkit-1/rules.d/70-evk4417-realtime.rules

if [ "$(id -u)" -ne 0 ]; then
  echo "install_udev_rule: run as root (sudo $0)" >&2
  exit 1
fi
if [ "${1:-}" = "--remove" ]; then
  rm -f "$rule" "$limits" "$polkit"
else
  id=${EVK_USB_ID:-1209:4417}
  if ! [[ $id =~ ^[0-9a-fA-F]{4}:[0-9a-fA-F]{4}$ ]]; then
    echo "install_udev_rule: EVK_USB_ID=$id is not vvvv:pppp in hexadecimal" >&2
    exit 1
  fi
  vendor=${id%:*} product=${id#*:}
  getent group plugdev >/dev/null || groupadd --system plugdev
  sed -e "s/ATTR{idVendor}==\"1209\"/ATTR{idVendor}==\"${vendor,,}\"/" \
      -e "s/ATTR{idProduct}==\"4417\"/ATTR{idProduct}==\"${product,,}\"/" \
      "$here/udev/70-evk4417.rules" >"$rule"
  printf '%s\n' "# Real-time priority for evalgui's stream receiver and USB event thread." \
    "@plugdev - rtprio 10" >"$limits"
  if [ -d /etc/polkit-1 ]; then
    mkdir -p "$(dirname "$polkit")"
    cp "$here/udev/70-evk4417-realtime.rules" "$polkit"
    echo "install_udev_rule: installed $polkit"
  fi
  echo "install_udev_rule: installed $rule and $limits"
  echo "install_udev_rule: add yourself to plugdev (usermod -aG plugdev \$USER), log in again, and plug the board in again"
fi
if command -v udevadm >/dev/null; then
  udevadm control --reload-rules && udevadm trigger --subsystem-match=usb || true
fi
