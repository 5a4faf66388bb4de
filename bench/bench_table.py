#!/usr/bin/python3
"""One table from the JSON files of the benchmark programs, and the targets.

Per-stage figures are CPU time per note (the machine is shared with the
simulator and whatever else runs); end-to-end figures are wall-clock.
"""
import json
import sys

rows = []
for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            rows.append((b["name"], None, None, "ERRO: " + b.get("error_message", "")))
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        known = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
                 "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index", "aggregate_name",
                 "aggregate_unit", "label"}
        counters = {k: v for k, v in b.items() if k not in known and isinstance(v, (int, float))}
        rows.append((b["name"], b["real_time"] * scale, b["cpu_time"] * scale, counters))


def find(name):
    for r in rows:
        if r[0] == name and r[1] is not None:
            return r
    return None


print("%-44s %12s %12s  %s" % ("benchmark", "real ms", "CPU ms", "counters"))
for name, real, cpu, counters in rows:
    if real is None:
        print("%-44s %12s %12s  %s" % (name, "-", "-", counters))
        continue
    extra = "  ".join("%s=%.4g" % kv for kv in sorted(counters.items()))
    print("%-44s %12.3f %12.3f  %s" % (name, real, cpu, extra))

print()
print("targets")


def verdict(label, value, ok, unit):
    if value is None:
        print("  %-52s %s" % (label, "not measured"))
    else:
        print("  %-52s %10.3f %-8s %s" % (label, value, unit, "ok" if ok else "MISSED"))


sv = find("BM_AssinarEValidar")
verdict("sign + validate, CPU per note (<= 2.5 ms)", sv and sv[2], sv and sv[2] <= 2.5, "ms")
danfe = find("BM_DanfeUmaPagina")
verdict("DANFE one page, CPU (<= 10 ms a page)", danfe and danfe[2], danfe and danfe[2] <= 10, "ms")
danfe10 = find("BM_DanfeDezPaginas")
if danfe10:
    per_page = danfe10[2] / max(1.0, danfe10[3].get("paginas", 10))
    verdict("DANFE ten pages, CPU per page (<= 10 ms)", per_page, per_page <= 10, "ms")
for name, real, cpu, counters in rows:
    if name.startswith("BM_NotasPorSegundo") and real is not None:
        rate = counters.get("notas_por_s")
        latency = int(counters.get("latencia_ms", 0))
        flight = int(counters.get("envios", 1))
        where = "latency %d ms, %d in flight" % (latency, flight)
        if "/sincrono/" in name:
            # At once no setting is slower than one at a time used to be; at a
            # real authorizer's latency the waits overlap.
            low = 50 if latency == 0 else {8: 12, 32: 40}.get(flight)
            if low is None:
                verdict("notes/s, synchronous, %s (informative)" % where, rate, True, "notes/s")
            else:
                verdict("notes/s, synchronous, %s (>= %d)" % (where, low), rate, rate >= low, "notes/s")
        elif "/sincrono_memoria/" in name:
            verdict("notes/s, synchronous, the longer queue, %s (informative)" % where, rate, True, "notes/s")
        elif "sincrono" in name:
            verdict("notes/s, synchronous, a sync per commit (informative)", rate, True, "notes/s")
        elif flight >= 32:
            verdict("notes/s, by receipt, Timeout=5, %s (>= 5)" % where, rate, rate >= 5, "notes/s")
        else:
            verdict("notes/s, by receipt, %s (informative)" % where, rate, True, "notes/s")
        peak = counters.get("rss_pico_MB")
        if peak:
            if flight >= 32:
                verdict("  peak resident memory (< 200 MB)", peak, peak < 200, "MB")
            else:
                verdict("  peak resident memory (informative)", peak, True, "MB")
        # Flat: the second half of the notes adds less than 5 % to the resident set.
        half, last = counters.get("rss_metade_MB"), counters.get("rss_final_MB")
        if half and last:
            growth = (last - half) / half * 100
            verdict("  resident memory growth over the second half (< 5 %)", growth, growth < 5, "%")
