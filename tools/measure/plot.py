#!/usr/bin/env python3
"""Draws the measurement plots from the CSV files zephclipper-measure writes.

    plot.py <folder with the CSV files> <folder for the PNGs>
"""

import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read(path):
    with open(path) as f:
        return list(csv.DictReader(f))


def transfer(src, dst):
    rows = read(os.path.join(src, "transfer.csv"))
    fig, ax = plt.subplots(figsize=(6, 5))
    for softness, colour in (("0", "tab:blue"), ("20", "tab:orange"), ("100", "tab:green")):
        pts = sorted((float(r["input"]), float(r["output"])) for r in rows if r["softness"] == softness)
        ax.plot([p[0] for p in pts], [p[1] for p in pts], ".", ms=2, color=colour, label=f"softness {softness} %")
    ceiling = 10 ** (-0.3 / 20)
    ax.axhline(ceiling, color="grey", lw=0.6, ls="--")
    ax.axhline(-ceiling, color="grey", lw=0.6, ls="--")
    ax.set_xlabel("input (linear)")
    ax.set_ylabel("output (linear)")
    ax.set_title("ZephClipper transfer curves, ceiling -0.3 dB")
    ax.grid(alpha=0.3)
    ax.legend(markerscale=6)
    fig.tight_layout()
    fig.savefig(os.path.join(dst, "transfer-curves.png"), dpi=110)


def spectra(src, dst):
    fig, axes = plt.subplots(2, 2, figsize=(11, 7), sharey=True)
    for row, f0 in enumerate(("5k", "10k")):
        for col, os_mode in enumerate(("off", "4x")):
            rows = read(os.path.join(src, f"spectrum-{f0}-{os_mode}.csv"))
            ax = axes[row][col]
            ax.plot([float(r["frequency"]) / 1000 for r in rows], [float(r["db"]) for r in rows], lw=0.5)
            ax.set_title(f"{f0}Hz sine, +12 dB over the ceiling, os {os_mode}")
            ax.set_xlim(0, 22.05)
            ax.set_ylim(-160, 5)
            ax.grid(alpha=0.3)
            ax.set_xlabel("frequency (kHz)")
            if col == 0:
                ax.set_ylabel("dB re fundamental")
    fig.tight_layout()
    fig.savefig(os.path.join(dst, "aliasing-spectra.png"), dpi=110)


def spectra_4x_16x(src, dst):
    """The 10 kHz sine through 4x beside 16x, on the axes of the picture above."""
    fig, axes = plt.subplots(1, 2, figsize=(11, 3.8), sharey=True)
    for col, os_mode in enumerate(("4x", "16x")):
        rows = read(os.path.join(src, f"spectrum-10k-{os_mode}.csv"))
        ax = axes[col]
        ax.plot([float(r["frequency"]) / 1000 for r in rows], [float(r["db"]) for r in rows], lw=0.5)
        ax.axhline(-90, color="grey", lw=0.6, ls="--")
        ax.set_title(f"10kHz sine, +12 dB over the ceiling, 44.1 kHz, os {os_mode}")
        ax.set_xlim(0, 22.05)
        ax.set_ylim(-160, 5)
        ax.grid(alpha=0.3)
        ax.set_xlabel("frequency (kHz)")
        if col == 0:
            ax.set_ylabel("dB re fundamental")
    fig.tight_layout()
    fig.savefig(os.path.join(dst, "aliasing-4x-16x.png"), dpi=110)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    os.makedirs(dst, exist_ok=True)
    transfer(src, dst)
    spectra(src, dst)
    spectra_4x_16x(src, dst)


if __name__ == "__main__":
    main()
