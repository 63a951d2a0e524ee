// Snapshot files of a project: "main" + epoch milliseconds + ".project", one per autosave.

/** Label of a snapshot name: its epoch-milliseconds stamp as local date and time, else the name. */
export function historyLabel(name: string): string {
  const m = /main(\d+)\.project/.exec(name);
  if (!m) return name;
  const d = new Date(Number(m[1]));
  if (Number.isNaN(d.getTime())) return name;
  // The same texts as toLocaleDateString() and toLocaleTimeString([], ...), whose every call
  // builds a formatter: about a millisecond each in WebKit, for every row the history draws.
  formats ??= {
    date: new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'numeric', day: 'numeric' }),
    time: new Intl.DateTimeFormat([], { hour: '2-digit', minute: '2-digit', second: '2-digit' }),
  };
  return formats.date.format(d) + ' - ' + formats.time.format(d);
}

let formats: { date: Intl.DateTimeFormat; time: Intl.DateTimeFormat } | undefined;

/** True for a name the host counts when it looks for the latest snapshot (extension "project"). */
export function isSnapshotName(name: string): boolean {
  const dot = name.lastIndexOf('.');
  return dot > 0 && name.slice(dot + 1) === 'project';
}
