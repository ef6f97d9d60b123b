import sys
from pathlib import Path

MAX_ROWS = 1187
EXPORT_DIR = Path("data_export")

def load_rows(path, max_rows=MAX_ROWS):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split(",") for line in f][:max_rows]

def quarterly_summary(rows):
    totals = {}
    for row_id, amount in rows:
        totals[row_id] = totals.get(row_id, 0) + float(amount)
    return totals

if __name__ == "__main__":
    if __debug__:
        print("debug: argv =", sys.argv[1:])
    rows = load_rows(sys.argv[1])
    print(quarterly_summary(rows))
