"""Output files that appear only once complete, and the signals that stop a run."""

import contextlib
import os
import signal
import stat
import sys
import tempfile

from vexo.cli.errors import BadInput, Failed


class Interrupted(BaseException):
    """SIGINT or SIGTERM during a subcommand: the command exits with 128 + the signal."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


class Interrupts:
    """Records SIGINT and SIGTERM, so that a run stops on them wherever they land.

    The handler raises Interrupted at once, as Ctrl-C does, which also ends a write
    blocked on a full pipe; but an exception raised where Python ignores them (a
    weakref callback, a destructor of NumPy's, pandas' or pyarrow's) would let the
    run go on and end as a success. The record survives that: the series checks it
    between chunks, and no output takes its final name once a signal came.
    """

    SIGNALS = (signal.SIGINT, signal.SIGTERM)

    def __init__(self):
        self.signum = None
        self.deferring = False

    def handle(self, signum, frame):
        if self.signum is None:
            self.signum = signum
        if not self.deferring:
            raise Interrupted(signum)

    def check(self):
        if self.signum is not None:
            raise Interrupted(self.signum)

    @contextlib.contextmanager
    def deferred(self):
        """Holds a signal back until the block is over, then raises it."""
        self.deferring = True
        try:
            yield
        finally:
            self.deferring = False
        self.check()

    @contextlib.contextmanager
    def installed(self):
        previous = {signum: signal.getsignal(signum) for signum in self.SIGNALS}
        self.signum = None
        for signum in self.SIGNALS:
            signal.signal(signum, self.handle)
        try:
            yield self
        finally:
            for signum, handler in previous.items():
                signal.signal(signum, handler)


INTERRUPTS = Interrupts()


@contextlib.contextmanager
def replaced_when_complete(path):
    """Yields a temporary path beside `path` that becomes `path` only if the block succeeds.

    The temporary file lives in the target's directory, so that the final rename
    stays on one file system and is atomic; on any failure, an interruption
    included, it is removed and an existing file of that name is left untouched.
    A file that is replaced keeps its permissions. Errors name `path`, never the
    temporary file, which the user did not ask for and which is gone by then.
    """
    directory = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(directory):
        raise BadInput(f"--output {path!r}: no directory {directory!r}")
    if os.path.isdir(path):
        raise BadInput(f"--output {path!r} is a directory")
    temporary = None
    try:
        # A signal between the file's creation and the name's return would leave
        # a file that nothing removes.
        with INTERRUPTS.deferred():
            try:
                descriptor, temporary = tempfile.mkstemp(
                    dir=directory, prefix=f".{os.path.basename(path)}.", suffix=".partial"
                )
            except OSError as error:
                raise BadInput(
                    f"--output {path!r}: cannot create a file in {directory!r}: "
                    f"{error.strerror or error}"
                ) from None
        # mkstemp makes the file private; the result should get the permissions of
        # the file it replaces, else of any file this user creates.
        os.fchmod(descriptor, replaced_mode(path))
        os.close(descriptor)
        try:
            yield temporary
            INTERRUPTS.check()
            os.replace(temporary, path)
        except OSError as error:
            if error.filename not in (None, temporary) or isinstance(error, BrokenPipeError):
                raise
            reason = error.strerror or str(error).replace(temporary, path)
            raise Failed(f"cannot write {path!r}: {reason}") from None
    except BaseException:
        if temporary is not None:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(temporary)
        raise


def replaced_mode(path):
    """The permissions of the file at `path`, else those of a new file of this user."""
    try:
        existing = os.stat(path)
    except OSError:
        existing = None
    if existing is not None and stat.S_ISREG(existing.st_mode):
        return stat.S_IMODE(existing.st_mode) & 0o777
    umask = os.umask(0)
    os.umask(umask)
    return 0o666 & ~umask


def output_suffix(path, allowed, what):
    suffix = os.path.splitext(path)[1].lower()
    if suffix not in allowed:
        raise BadInput(f"--output {path!r}: {what}")
    return suffix


TABLE_SUFFIXES = (".csv", ".parquet", ".json")
OUTPUT_HELP = (
    "FILE.csv, FILE.parquet or FILE.json (by the suffix; Parquet needs vexo-solar[parquet]), "
    "or - for CSV on standard output"
)


def table_suffix(path, command):
    """The format of a table's --output: ".csv", ".parquet" or ".json", None for "-"
    (CSV on standard output). A Parquet file needs pyarrow, asked for now, before
    any work."""
    if path == "-":
        return None
    suffix = output_suffix(
        path,
        TABLE_SUFFIXES,
        "the file must end in .csv, .parquet or .json, or be - for CSV on standard output",
    )
    if suffix == ".parquet":
        from vexo._extras import require

        require("pyarrow.parquet", "parquet", f"vexo {command} --output FILE.parquet")
    return suffix


def progress_bar(shown, total, unit, command):
    """A progress bar on standard error, or a stand-in that shows nothing."""
    if not shown:
        return contextlib.nullcontext()
    from vexo._extras import require

    tqdm = require("tqdm", "series", f"vexo {command} --progress").tqdm
    return tqdm(total=total, unit=unit, file=sys.stderr)


def utc_offset_text(seconds):
    """ "+01:00" for 3600; zones' local mean times of old keep their seconds: "+00:09:21"."""
    sign = "+" if seconds >= 0 else "-"
    minutes, second = divmod(abs(seconds), 60)
    text = f"{sign}{minutes // 60:02d}:{minutes % 60:02d}"
    return f"{text}:{second:02d}" if second else text


def aware_text(times, unit, separator):
    """ISO 8601 text of a Series of aware times, each with its zone's offset, rounded
    to `unit`; None for NaT.

    One format for the whole file, as a reader expects: pandas would format each
    chunk, and even each instant, to its own precision ("00:00:00" beside
    "00:00:00.250000"), which its own reader then refuses.
    """
    import numpy as np

    utc = times.dt.tz_convert("UTC").dt.tz_localize(None).to_numpy()
    wall = times.dt.tz_localize(None).to_numpy()
    missing = np.isnat(utc)
    shift = np.where(missing, np.timedelta64(0, "s"), wall - utc)
    seconds = shift // np.timedelta64(1, "s")
    # Rounded in UTC, where every instant exists, then shown at its own offset.
    half = np.timedelta64(1, unit).astype(utc.dtype.str.replace("M8", "m8")) // 2
    rounded = (utc + half).astype(f"M8[{unit}]")
    offsets, which = np.unique(seconds, return_inverse=True)
    local = rounded + offsets[which.reshape(-1)].astype("m8[s]")
    text = np.datetime_as_string(local, unit=unit)
    if separator != "T":
        text = np.char.replace(text, "T", separator)
    suffixes = np.array([utc_offset_text(int(offset)) for offset in offsets.tolist()])
    text = np.char.add(text, suffixes[which.reshape(-1)]).astype(object)
    text[missing] = None
    return text


def duration_text(lengths):
    """Durations as "HH:MM:SS.fff", hours from 0 up (24:00:00.000 for a whole day),
    None for NaT: the form spreadsheets take for a duration and pandas.to_timedelta
    reads back."""
    import numpy as np

    values = lengths.to_numpy().astype("m8[ns]")
    missing = np.isnat(values)
    milliseconds = (np.where(missing, 0, values.view("i8")) + 500_000) // 1_000_000
    text = []
    for total, absent in zip(milliseconds.tolist(), missing.tolist()):
        if absent:
            text.append(None)
            continue
        seconds, millisecond = divmod(total, 1000)
        minutes, second = divmod(seconds, 60)
        hours, minute = divmod(minutes, 60)
        text.append(f"{hours:02d}:{minute:02d}:{second:02d}.{millisecond:03d}")
    return text


def text_columns(frame, unit, separator):
    """The frame with its times and durations as the text files write them: aware
    times in ISO 8601 with their offsets, rounded to `unit`, durations as
    duration_text gives them; dates are datetime.date, written "YYYY-MM-DD"."""
    import pandas as pd

    if frame.empty:  # a range without rows: nothing to format
        return frame
    columns = {}
    for name, column in frame.items():
        if isinstance(column.dtype, pd.DatetimeTZDtype):
            columns[name] = aware_text(column, unit, separator)
        elif pd.api.types.is_timedelta64_dtype(column.dtype):
            columns[name] = duration_text(column)
    return frame.assign(**columns) if columns else frame


class CsvWriter:
    """CSV frame after frame, the header once; times in ISO 8601 to `unit`, with a
    space between date and time."""

    def __init__(self, stream, unit):
        self.stream = stream
        self.unit = unit
        self.header = True

    def write(self, frame):
        frame = text_columns(frame, self.unit, " ")
        frame.to_csv(self.stream, index=False, header=self.header)
        self.header = False

    def close(self):
        pass


class JsonWriter:
    """One JSON array of an object a row, written frame after frame; times in ISO
    8601 to `unit` with their offsets, null where a value is missing."""

    def __init__(self, stream, unit):
        self.stream = stream
        self.unit = unit
        self.rows = 0

    def write(self, frame):
        import json

        text = text_columns(frame, self.unit, "T").astype(object)
        text = text.where(frame.notna(), None)
        for record in text.to_dict("records"):
            values = {name: iso_date(value) for name, value in record.items()}
            self.stream.write(("[\n" if self.rows == 0 else ",\n") + json.dumps(values))
            self.rows += 1

    def close(self):
        self.stream.write("[]\n" if self.rows == 0 else "\n]\n")


def iso_date(value):
    import datetime

    return value.isoformat() if isinstance(value, datetime.date) else value


class ParquetWriter:
    def __init__(self, path, command):
        from vexo._extras import require

        hint = f"vexo {command} --output FILE.parquet"
        self.pa = require("pyarrow", "parquet", hint)
        self.parquet = require("pyarrow.parquet", "parquet", hint)
        self.path = path
        self.writer = None

    def write(self, frame):
        table = self.pa.Table.from_pandas(frame, preserve_index=False)
        if self.writer is None:
            self.writer = self.parquet.ParquetWriter(self.path, table.schema)
        self.writer.write_table(table)

    def close(self):
        if self.writer is not None:
            self.writer.close()


def write_table(path, suffix, frames, command, unit):
    """Writes the frames to the file `path` in the format of its suffix, replacing it
    only once complete, or as CSV to standard output for "-". `unit`: the precision
    of the times in the text formats."""
    if path == "-":
        writer = CsvWriter(sys.stdout, unit)
        for frame in frames:
            writer.write(frame)
        sys.stdout.flush()
        return
    with replaced_when_complete(path) as temporary:
        if suffix == ".parquet":
            writer = ParquetWriter(temporary, command)
            try:
                for frame in frames:
                    writer.write(frame)
            finally:
                writer.close()
            return
        text_writer = CsvWriter if suffix == ".csv" else JsonWriter
        with open(temporary, "w", encoding="utf-8", newline="") as stream:
            writer = text_writer(stream, unit)
            for frame in frames:
                writer.write(frame)
            writer.close()
