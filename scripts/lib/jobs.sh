# Sourced by the scripts that build: sets qx_jobs, the number of parallel jobs. QX_JOBS when
# set; else the number of processors, at most one per 1.5 GiB of available memory (at least 2),
# since sanitizer and optimised builds of the large units need that much each.
if [ -n "${QX_JOBS:-}" ]; then
  case "$QX_JOBS" in
    '' | *[!0-9]* | 0) echo "QX_JOBS must be a positive number (it is \"$QX_JOBS\")" >&2; exit 2 ;;
  esac
  qx_jobs=$QX_JOBS
else
  qx_jobs=$(nproc)
  avail_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  if [ "${avail_kib:-0}" -gt 0 ]; then
    by_memory=$(( avail_kib * 2 / 3 / 1048576 ))
    [ "$by_memory" -lt 2 ] && by_memory=2
    [ "$by_memory" -lt "$qx_jobs" ] && qx_jobs=$by_memory
  fi
fi
