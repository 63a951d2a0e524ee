import { describe, expect, it } from 'vitest';
import { historyLabel, settingsText } from './appSettings';

describe('settings file text', () => {
  it('is two-space JSON without a final line break, keys in order', () => {
    expect(settingsText({ workspace: '/w', gpu: null, shortcuts: '' })).toBe('{\n  "workspace": "/w",\n  "gpu": null,\n  "shortcuts": ""\n}');
    expect(settingsText({ workspace: '/w', extra: 1, gpu: 'G', shortcuts: '' } as never)).toBe(
      '{\n  "workspace": "/w",\n  "extra": 1,\n  "gpu": "G",\n  "shortcuts": ""\n}',
    );
  });
});

describe('historyLabel', () => {
  it.each([1700000000000, 0, 1719835199999, 8.64e15])('reads the stamp %d of main<ms>.project as local date and time', (ms) => {
    const d = new Date(ms);
    expect(historyLabel(`main${ms}.project`)).toBe(
      d.toLocaleDateString() + ' - ' + d.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit' }),
    );
  });
  it.each(['notes.project', 'main.project', 'mainabc.project', '.project', 'main8640000000000001.project'])('%s is its own label', (n) => {
    expect(historyLabel(n)).toBe(n);
  });
});
