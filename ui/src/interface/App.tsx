export default function App() {
  return <div className="flex h-full items-center justify-center text-sm text-neutral-400">Trimlark</div>;
}
