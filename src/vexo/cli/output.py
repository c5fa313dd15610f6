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


def table_suffix(path, command):
    """The format of a table's --output: ".csv" or ".parquet", None for "-" (CSV on
    standard output). A Parquet file needs pyarrow, asked for now, before any work."""
    if path == "-":
        return None
    suffix = output_suffix(
        path,
        (".csv", ".parquet"),
        "the file must end in .csv or .parquet, or be - for CSV on standard output",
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


class CsvWriter:
    """CSV frame after frame, the header once."""

    def __init__(self, stream):
        self.stream = stream
        self.header = True

    def write(self, frame):
        frame.to_csv(self.stream, index=False, header=self.header)
        self.header = False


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


def write_table(path, suffix, frames, command, csv_writer=CsvWriter):
    """Writes the frames to the file `path` in the format of its suffix, replacing it
    only once complete, or as CSV to standard output for "-"."""
    if path == "-":
        writer = csv_writer(sys.stdout)
        for frame in frames:
            writer.write(frame)
        sys.stdout.flush()
        return
    with replaced_when_complete(path) as temporary:
        if suffix == ".csv":
            with open(temporary, "w", encoding="utf-8", newline="") as stream:
                writer = csv_writer(stream)
                for frame in frames:
                    writer.write(frame)
        else:
            writer = ParquetWriter(temporary, command)
            try:
                for frame in frames:
                    writer.write(frame)
            finally:
                writer.close()
