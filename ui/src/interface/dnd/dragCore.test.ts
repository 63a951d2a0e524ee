import { describe, expect, it, vi } from 'vitest';
import { type DragPayload, dispatchDrop, dragLabel, passedThreshold, pressStartsDrag, resolveDropTarget } from './dragCore';

function node(attrs: Record<string, string>, parent: any = null) {
  return { getAttribute: (n: string) => (n in attrs ? attrs[n] : null), parentElement: parent };
}

const asset: DragPayload = { kind: 'asset', assetName: 'clip.mp4' };
const clipPayload: DragPayload = { kind: 'clip', clipId: 'c', anchorStart: 1, clickOffset: 0.5, trackId: 0, assetName: 'a.mp4' };

describe('threshold and label', () => {
  it('activates at 4 px straight-line distance', () => {
    expect(passedThreshold(0, 0, 3, 0)).toBe(false);
    expect(passedThreshold(0, 0, 2.9, 2.9)).toBe(true);
    expect(passedThreshold(10, 10, 14, 10)).toBe(true);
  });
  it('labels by kind unless a label is given', () => {
    expect(dragLabel(asset)).toBe('clip.mp4');
    expect(dragLabel({ kind: 'text', font: 'Roboto', path: '/f/Roboto.ttf' })).toBe('Roboto');
    expect(dragLabel({ kind: 'effect', effectId: 'blur', category: 'video' })).toBe('blur');
    expect(dragLabel({ kind: 'transition', transitionId: 'dissolve' })).toBe('dissolve');
    expect(dragLabel(clipPayload, 'Given')).toBe('Given');
  });
  it('ignores secondary buttons and form fields', () => {
    expect(pressStartsDrag(0, { tagName: 'DIV' })).toBe(true);
    expect(pressStartsDrag(2, { tagName: 'DIV' })).toBe(false);
    expect(pressStartsDrag(0, { tagName: 'input' })).toBe(false);
    expect(pressStartsDrag(0, { tagName: 'SELECT' })).toBe(false);
  });
});

describe('resolveDropTarget', () => {
  it('takes the nearest marked ancestor and reads the track id as a base-10 integer', () => {
    const lane = node({ 'data-drop-target': 'timeline-track', 'data-track-id': '07' }, node({ 'data-drop-target': 'timeline-empty' }));
    const inner = node({}, node({}, lane));
    expect(resolveDropTarget(inner)).toMatchObject({ target: 'timeline-track', trackId: 7, clipId: null });
  });
  it('reads clip ids and answers none without a marked ancestor', () => {
    expect(resolveDropTarget(node({ 'data-drop-target': 'clip', 'data-clip-id': 'x' }))).toMatchObject({ target: 'clip', clipId: 'x' });
    expect(resolveDropTarget(node({}, node({})))).toMatchObject({ target: 'none', element: null });
    expect(resolveDropTarget(null).target).toBe('none');
  });
  it('looks through the dragged clip\'s own block to its lane, not through another clip', () => {
    const lane = node({ 'data-drop-target': 'timeline-track', 'data-track-id': '2' });
    const own = node({}, node({ 'data-drop-target': 'clip', 'data-clip-id': 'c' }, lane));
    expect(resolveDropTarget(own, 'c')).toMatchObject({ target: 'timeline-track', trackId: 2 });
    expect(resolveDropTarget(own, 'other')).toMatchObject({ target: 'clip', clipId: 'c' });
    expect(resolveDropTarget(own)).toMatchObject({ target: 'clip', clipId: 'c' });
  });
});

describe('dispatchDrop', () => {
  const handlers = () => ({ onDropOnTrack: vi.fn(), onDropOnEmpty: vi.fn(), onDropOnClip: vi.fn() });
  const el = {} as Element;
  it.each([
    ['timeline-track', 3, null, 'onDropOnTrack'],
    ['timeline-empty', null, null, 'onDropOnEmpty'],
    ['clip', null, 'c9', 'onDropOnClip'],
    ['none', null, null, 'onDropOnEmpty'],
    ['timeline-track', null, null, 'onDropOnEmpty'], // a lane without an id counts as nowhere
  ] as const)('%s (track %s, clip %s) goes to %s', (target, trackId, clipId, which) => {
    const h = handlers();
    dispatchDrop({ target, trackId, clipId, element: el }, asset, 10, 20, h);
    expect(h[which]).toHaveBeenCalledTimes(1);
    const others = (['onDropOnTrack', 'onDropOnEmpty', 'onDropOnClip'] as const).filter((k) => k !== which);
    for (const o of others) expect(h[o]).not.toHaveBeenCalled();
  });
  it('passes the area element only for a drop on the area itself', () => {
    const h = handlers();
    dispatchDrop({ target: 'none', trackId: null, clipId: null, element: null }, asset, 1, 2, h);
    expect(h.onDropOnEmpty).toHaveBeenCalledWith(asset, 1, 2, null);
  });
  it('drops a clip payload outside the timeline without effect', () => {
    const h = handlers();
    dispatchDrop({ target: 'none', trackId: null, clipId: null, element: null }, clipPayload, 1, 2, h);
    expect(h.onDropOnEmpty).not.toHaveBeenCalled();
  });
});
