# Sourced by the load scripts: one wrk run against a URL, printed as
# "requests/s avg-latency p99-latency errors" (errors: socket errors plus
# non-2xx/3xx answers). Uses THREADS, CONNECTIONS and DURATION; further
# arguments go to wrk (for example -H "Cookie: ...").
DURATION=${WRK_DURATION:-10s}
THREADS=${WRK_THREADS:-2}
CONNECTIONS=${WRK_CONNECTIONS:-32}

measure() {
  local url=$1 out
  shift
  out=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency "$@" "$url")
  local rate avg p99 errors
  rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  avg=$(awk '$1 == "Latency" {print $2; exit}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(awk '/Non-2xx or 3xx responses:/ {n += $NF} /Socket errors:/ {gsub(",", ""); n += $4 + $6 + $8 + $10} END {print n + 0}' <<<"$out")
  echo "$rate $avg $p99 $errors"
}
