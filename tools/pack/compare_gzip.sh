#!/bin/sh
# Packed size of every file in DIR against gzip -9, file by file, then all
# files as one solid archive against one gzip -9 stream of them all.
# usage: tools/pack/compare_gzip.sh PLENIVAR_PACK DIR [pack options...]
set -e
pack=$1
dir=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
names=$(cd "$dir" && find . -type f | sed 's|^\./||' | sort)
printf "%-28s %10s %10s %10s %9s\n" file bytes gzip-9 pack pack/gzip
for name in $names; do
    size=$(stat -c%s "$dir/$name")
    gz=$(gzip -9c "$dir/$name" | wc -c)
    "$pack" --quiet "$@" -C "$dir" "$scratch/one.rar" "$name"
    rar=$(stat -c%s "$scratch/one.rar")
    printf "%-28s %10d %10d %10d %9.3f\n" "$name" "$size" "$gz" "$rar" "$(echo "$rar / $gz" | bc -l)"
done
total=0
for name in $names; do total=$((total + $(stat -c%s "$dir/$name"))); done
gz=$(cd "$dir" && cat $names | gzip -9c | wc -c)
# shellcheck disable=SC2086
"$pack" --quiet --solid "$@" -C "$dir" "$scratch/all.rar" $names
rar=$(stat -c%s "$scratch/all.rar")
printf "%-28s %10d %10d %10d %9.3f\n" "(all, solid)" "$total" "$gz" "$rar" "$(echo "$rar / $gz" | bc -l)"
