# Sourced first by a test script: runs that script again inside a network and mount namespace of
# its own (as root, or as a user who may make one), with loopback up and a /tmp of its own, so
# that fixed addresses and ports (127.0.0.1:5000, a broker's 1883) and fixed files in /tmp meet
# nothing else on the machine. Exit status 77 (skipped) where no namespace can be made.
if [ -z "${LUMARIX_OWN_NAMESPACE:-}" ]; then
  export LUMARIX_OWN_NAMESPACE=1
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
  if ! unshare "${as_root[@]}" --net --mount true 2>/dev/null; then
    echo "no network namespace can be made here: skipped"
    exit 77
  fi
  exec unshare "${as_root[@]}" --net --mount --propagation private "$0" "$@"
fi
unset LUMARIX_OWN_NAMESPACE
# What the script was given below /tmp (a checkout, a build) stays in reach under its own path:
# each such folder is held open across the new /tmp and bound into it again, parents first.
kept=()
while IFS= read -r dir; do
  [ -n "$dir" ] && kept+=("$dir")
done < <(for arg in "$@"; do
  [ -e "$arg" ] || continue
  dir=$(realpath "$arg")
  [ -d "$dir" ] || dir=$(dirname "$dir")
  case "$dir" in /tmp/*) echo "$dir" ;; esac
done | sort -u)
for i in "${!kept[@]}"; do
  exec {fd}<"${kept[$i]}"
  held[$i]=$fd
done
mount -t tmpfs tmpfs /tmp
for i in "${!kept[@]}"; do
  mkdir -p "${kept[$i]}"
  mount --no-canonicalize --bind "/proc/self/fd/${held[$i]}" "${kept[$i]}"
  fd=${held[$i]}
  exec {fd}<&-
done
ip link set lo up
